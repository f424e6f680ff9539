/*
 * streams.cpp --
 *
 *     Sets of streams (streams.h): what each stream writes, the changes of
 *     it, and the batches through which the threads of the process write
 *     its shared streams.
 */

#include "streams.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "process.h"

namespace kelto::stream {

namespace {

/*
 * The bytes of each block of a batch: records, with their text, go in
 * until the next one would not fit, and then the batches are handed on.
 */
constexpr std::size_t kBatchSize = 65536;

/*
 * A record of a batch: one command's text for a sink, its number in the
 * process's sequence, then the text, the next record at the following
 * multiple of eight bytes.
 */
struct Record {
    std::uint64_t number;
    Sink *sink;
    std::size_t length;
};

/* The bytes that a record of length bytes of text takes in a batch. */
constexpr std::size_t record_size(std::size_t length) noexcept {
    return (sizeof(Record) + length + 7) & ~std::size_t(7);
}

} // namespace

/*
 * A thread's batch: the records of its latest commands, and the records
 * taken from it that the write lock's holder hands on.  Its lock is the
 * thread's own but while the two blocks change places (take_records)
 * and while a command too long for a batch is written (begin_exclusive):
 * else a command waits neither for another thread's command nor for a
 * write to a sink that blocks.
 */
struct Batch {
    platform::Mutex lock;
    char *data = blocks[0]; /* the block that the thread's commands fill */
    std::size_t used = 0;
    /* Under the write lock: the records taken, and how far they went. */
    char *taken = blocks[1];
    std::size_t taken_used = 0;
    std::size_t at = 0;
    Batch *next = nullptr; /* the next thread's, in Shared::batches */
    alignas(8) char blocks[2][kBatchSize];
};

namespace {

/*
 * What the threads share, made when the library loads and never
 * destroyed (platform::Lasting):
 *
 * - the change lock, held by whoever changes what a shared stream writes;
 * - the write lock, held while records go to their sinks, and while the
 *   list of batches changes;
 * - the batches of every thread;
 * - the sequence that numbers the records.
 *
 * A thread takes them in that order: the change lock, the write lock,
 * the batches; a thread that holds its own batch's lock takes no other.
 */
struct Shared {
    platform::Mutex change_lock;
    platform::Mutex write_lock;
    Batch *batches = nullptr;
    /*
     * Each on a cache line of its own: every command of every thread
     * reads the flags and takes a number, and a line that a number moves
     * about must not take the flags with it.
     */
    alignas(64) std::atomic<std::uint64_t> sequence{0};
    /*
     * Set while a change of a shared stream is under way, and while the
     * end of the process runs: a writer that sees it waits for the change
     * lock before it looks at what its stream writes.
     */
    alignas(64) std::atomic<bool> changing{false};
    /* Set once the end of the process has begun: shared sinks refuse. */
    std::atomic<bool> ending{false};
    /*
     * The thread that writes to a shared sink now, under the write lock,
     * or 0: the end of the process interrupts it when it is stuck there.
     * Apart from the flags, which every command reads.
     */
    alignas(64) std::atomic<platform::ThreadId> writing{0};
    /*
     * Records for one sink gathered by write_taken, under the write lock,
     * so that a run of short commands costs the stdio stream one call.
     */
    char gathered[kBatchSize];
};

platform::Lasting<Shared> sharing;

/*
 * The calling thread's command buffer and batch, made when first needed,
 * gone with the thread (drain_thread).
 */
struct Own {
    char *command = nullptr;
    std::size_t length = 0;
    std::size_t room = 0;
    Batch *batch = nullptr;
};
thread_local Own own;

/*
 * Writes text to the sink's stdio stream, as the writing thread (see
 * Shared::writing); a failure becomes the sink's first error, and a sink
 * without one (C's standard output after it gave up its descriptor, an
 * abandoned file) gets EBADF.  The caller holds the write lock.
 */
void write_out(Sink *sink, const char *data, std::size_t length) noexcept {
    FILE *f = sink->inline_file();
    if (f == nullptr) {
        /* Standard output whose descriptor was given up. */
        sink->first_error(EBADF);
        return;
    }
    sharing->writing.store(platform::current_thread(), std::memory_order_relaxed);
    if (const int error = platform::write_through(f, data, length)) {
        sink->first_error(error);
    }
    sharing->writing.store(0, std::memory_order_relaxed);
}

} // namespace

void write_exclusive(Sink *sink, const char *data, std::size_t length) noexcept {
    write_out(sink, data, length);
}

namespace {

/* The record at offset at of b's taken records. */
const Record *record_at(const Batch *b, std::size_t at) noexcept {
    return reinterpret_cast<const Record *>(b->taken + at);
}

/*
 * Takes the records of every batch, whose lock the caller holds, for
 * write_taken: the batch goes on with an empty block.
 */
void take_records() noexcept {
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        std::swap(b->data, b->taken);
        b->taken_used = b->used;
        b->used = 0;
        b->at = 0;
    }
}

/*
 * Hands every record taken to its sink, in the order of their numbers; a
 * run of records for one sink goes out in one write (Shared::gathered).
 * The caller holds the write lock; the batches are free meanwhile.
 */
void write_taken() noexcept {
    Sink *pending = nullptr;
    std::size_t used = 0;
    Batch *only = nullptr;
    int filled = 0;
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        if (b->taken_used != 0) {
            only = b;
            ++filled;
        }
    }
    for (;;) {
        /* The batch whose next record has the lowest number. */
        Batch *first = filled == 1 ? only : nullptr;
        if (first == nullptr) {
            for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
                if (b->at < b->taken_used &&
                    (first == nullptr || record_at(b, b->at)->number <
                                             record_at(first, first->at)->number)) {
                    first = b;
                }
            }
        }
        if (first == nullptr || first->at >= first->taken_used) {
            break;
        }
        const Record *r = record_at(first, first->at);
        if (r->sink != pending || r->length > kBatchSize - used) {
            if (used != 0) {
                write_out(pending, sharing->gathered, used);
                used = 0;
            }
            pending = r->sink;
        }
        std::memcpy(sharing->gathered + used, r + 1, r->length);
        used += r->length;
        first->at += record_size(r->length);
    }
    if (used != 0) {
        write_out(pending, sharing->gathered, used);
    }
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        b->taken_used = 0;
        b->at = 0;
    }
}

/*
 * Takes every batch and hands their records on, waiting until deadline at
 * most for each (a thread stuck in a command holds its own); false when
 * one could not be had.  The caller holds the write lock.
 */
bool drain_all_until(platform::Deadline deadline) noexcept {
    Batch *missed = nullptr;
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        if (!b->lock.lock_until(deadline)) {
            missed = b;
            break;
        }
    }
    if (missed == nullptr) {
        take_records();
    }
    for (Batch *b = sharing->batches; b != missed; b = b->next) {
        b->lock.unlock();
    }
    if (missed == nullptr) {
        write_taken();
    }
    return missed == nullptr;
}

/*
 * Hands every thread's records to their sinks.  The caller holds the
 * write lock and no batch: the batches are taken for a moment only, and
 * their threads go on while the records are written.
 */
void drain_all() noexcept {
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        b->lock.lock();
    }
    take_records();
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        b->lock.unlock();
    }
    write_taken();
}

/*
 * The calling thread's batch, made and put on the list (under the write
 * lock) when first needed; the thread's end is watched from then on.
 */
Batch *own_batch() noexcept {
    if (own.batch == nullptr) {
        auto *b = new Batch;
        {
            platform::Hold h(sharing->write_lock);
            b->next = sharing->batches;
            sharing->batches = b;
        }
        own.batch = b;
        watch_thread();
    }
    return own.batch;
}

/*
 * Locks the thread's batch at a moment when no change of a shared stream
 * is under way, which is waited out.  False once the end of the process
 * has begun (the batch is not locked then).
 */
bool lock_own_batch(Batch *b) noexcept {
    for (;;) {
        if (sharing->ending.load(std::memory_order_seq_cst)) {
            return false;
        }
        b->lock.lock();
        if (!sharing->changing.load(std::memory_order_seq_cst)) {
            return true;
        }
        b->lock.unlock();
        platform::Hold h(sharing->change_lock);
    }
}

/*
 * What a change of the process's streams holds: the change lock, with
 * the writers of other threads kept from ending a command until it ends
 * (see Shared::changing).  A change of another set needs none of it.
 */
class Change {
  public:
    explicit Change(Streams &s) noexcept : shared_(s.shared()) {
        if (shared_) {
            sharing->change_lock.lock();
            sharing->changing.store(true, std::memory_order_seq_cst);
        }
    }
    ~Change() {
        if (shared_) {
            sharing->changing.store(false, std::memory_order_release);
            sharing->change_lock.unlock();
        }
    }
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

    /*
     * Every thread's text goes out first: a sink that the change lets go
     * gets everything that commands wrote to it before.
     */
    void retire(Sink *sink) noexcept {
        if (shared_ && sink != nullptr) {
            platform::Hold h(sharing->write_lock);
            drain_all();
        }
    }

  private:
    bool shared_;
};

/* What a look at the process's streams holds: the change lock alone. */
class Look {
  public:
    explicit Look(Streams &s) noexcept : shared_(s.shared()) {
        if (shared_) {
            sharing->change_lock.lock();
        }
    }
    ~Look() {
        if (shared_) {
            sharing->change_lock.unlock();
        }
    }
    Look(const Look &) = delete;
    Look &operator=(const Look &) = delete;

  private:
    bool shared_;
};

/* The set's other stream. */
Slot other(Slot slot) noexcept {
    return slot == Slot::Document ? Slot::Procedure : Slot::Document;
}

} // namespace

Streams::Streams(Sink *out, bool shared) noexcept : out_(out), shared_(shared) {
    out_->hold();
    current_[0].store(out_, std::memory_order_relaxed);
    current_[1].store(out_, std::memory_order_relaxed);
}

Streams::~Streams() { out_->release(); }

platform::Lasting<Streams> detail::process(&StdoutSink::get(), true);

void Streams::set_file(Slot slot, FileSink *file) noexcept {
    files_[index(slot)].store(file, std::memory_order_release);
    current_[index(slot)].store(file != nullptr ? static_cast<Sink *>(file)
                                                : out_,
                                std::memory_order_release);
}

void Streams::set_out(Sink *out) noexcept {
    out->hold();
    Sink *before = out_;
    out_ = out;
    for (Slot slot : {Slot::Document, Slot::Procedure}) {
        if (file(slot) == nullptr) {
            set_file(slot, nullptr);
        }
    }
    before->release();
}

bool Streams::holds_file(Slot slot) noexcept {
    Look look(*this);
    return file(slot) != nullptr;
}

bool Streams::holds_path(Slot slot, const char *path) noexcept {
    Look look(*this);
    return file(slot) != nullptr && file(slot)->is(path);
}

Loss Streams::close_file(Slot slot) noexcept {
    FileSink *f = file(slot);
    if (f == nullptr) {
        return {};
    }
    set_file(slot, nullptr);
    return f->finish();
}

OpenOutcome Streams::open(Slot slot, const char *path, Links links) noexcept {
    Change c(*this);
    if (ended_) {
        /* No file opened now would be flushed and closed. */
        return {false, false, ECANCELED, {}};
    }
    /*
     * The other stream may write the file that path names: opening it
     * would empty it under that stream, which would go on writing into
     * the new file.  The open is refused, and both streams stay.
     */
    if (FileSink *theirs = file(other(slot)); theirs && theirs->is(path)) {
        return {false, true, 0, {}};
    }
    c.retire(file(slot));
    Loss earlier = close_file(slot);
    FileSink *f = FileSink::open(path, links, shared_);
    const int error = f == nullptr ? errno : 0;
    set_file(slot, f);
    return {f != nullptr, false, error, std::move(earlier)};
}

OpenOutcome Streams::open_staged(Slot slot, Staged staged, const TempKind &kind,
                                 Links links) noexcept {
    Change c(*this);
    if (ended_) {
        return {false, false, ECANCELED, {}};
    }
    if (FileSink *theirs = file(other(slot));
        theirs && theirs->is(staged.absolute.c_str())) {
        return {false, true, 0, {}};
    }
    c.retire(file(slot));
    Loss earlier = close_file(slot);
    int error = 0;
    FileSink *f = FileSink::open_staged(std::move(staged), kind, links,
                                        shared_, error);
    set_file(slot, f);
    return {f != nullptr, false, error, std::move(earlier)};
}

Commit Streams::commit_staged(Slot slot) noexcept {
    Change c(*this);
    FileSink *f = file(slot);
    if (f == nullptr || !f->is_staged()) {
        return {};
    }
    c.retire(f);
    set_file(slot, nullptr);
    Commit done;
    done.staged = true;
    done.loss = f->commit(done.kept);
    return done;
}

Loss Streams::close(Slot slot) noexcept {
    {
        Change c(*this);
        if (ended_) {
            return static_cast<RefusingSink *>(sink(slot))->loss();
        }
        if (FileSink *f = file(slot)) {
            c.retire(f);
            return close_file(slot);
        }
    }
    return flush_out();
}

Loss Streams::flush_out() noexcept {
    switch (out_->kind()) {
    case Sink::Kind::File: {
        /*
         * C's standard output, which every thread may write: their text
         * goes out first, then stdio's.
         */
        platform::Hold write(sharing->write_lock);
        drain_all();
        return StdoutSink::get().flush();
    }
    case Sink::Kind::Channel:
        return static_cast<ChannelSink *>(out_)->flush();
    case Sink::Kind::Capture:
        return {};
    case Sink::Kind::Refusing:
        return static_cast<RefusingSink *>(out_)->loss();
    }
    return {};
}

Loss Streams::finish() noexcept {
    Change c(*this);
    if (ended_) {
        return {};
    }
    c.retire(file(Slot::Document) != nullptr ? file(Slot::Document)
                                             : file(Slot::Procedure));
    Loss lost = close_file(Slot::Document);
    lost.add(close_file(Slot::Procedure));
    return lost;
}

void Streams::refuse() noexcept {
    if (ended_) {
        return;
    }
    ended_ = true;
    for (Slot slot : {Slot::Document, Slot::Procedure}) {
        FileSink *f = file(slot);
        current_[index(slot)].store(
            RefusingSink::make(f != nullptr ? f->path() : std::string()),
            std::memory_order_seq_cst);
    }
}

Loss Streams::end_files(bool stuck) noexcept {
    Loss lost;
    for (Slot slot : {Slot::Document, Slot::Procedure}) {
        FileSink *f = file(slot);
        files_[index(slot)].store(nullptr, std::memory_order_relaxed);
        if (f == nullptr) {
            continue;
        }
        if (stuck) {
            /*
             * A stuck thread may be writing to the file, or holds what
             * writing needs: what stdio buffered for the file is lost,
             * and the exit's flush of every stdio stream must not block
             * on it too.
             */
            f->abandon();
            lost.add(f->loss(EIO));
            /* Never freed: the stuck thread may still be in a call on it. */
            given_up_[index(slot)] = f;
        } else {
            lost.add(f->finish());
        }
    }
    return lost;
}

Loss end_shared(platform::Deadline deadline) noexcept {
    const bool locked = sharing->change_lock.lock_until(deadline);
    /*
     * The streams refuse before the end is made known (ending): a writer
     * that learns of it finds what its stream wrote named there.
     */
    process_streams().refuse();
    sharing->ending.store(true, std::memory_order_seq_cst);
    sharing->changing.store(true, std::memory_order_seq_cst);
    bool stuck = !locked;
    bool writing = false;
    if (locked && sharing->write_lock.lock_until(deadline)) {
        /* Every thread's text goes out, unless a thread is stuck writing. */
        writing = true;
        stuck = !drain_all_until(deadline);
    } else {
        stuck = true;
    }
    if (stuck) {
        /*
         * Where the system needs it, its call returns and lets go of the
         * stdio lock it holds (platform::interrupt_io).
         */
        platform::interrupt_io(sharing->writing.load(std::memory_order_relaxed));
    }
    Loss lost = process_streams().end_files(stuck);
    if (!stuck) {
        lost.add(StdoutSink::get().flush());
    } else {
        /* As for the files: the stuck thread may be writing to stdout. */
        platform::abandon(stdout);
        lost.add({true, EIO, std::string(), std::string(), Obj(), false});
    }
    if (writing) {
        sharing->write_lock.unlock();
    }
    /* Writers that waited find the refusing sinks now. */
    sharing->changing.store(false, std::memory_order_release);
    if (locked) {
        sharing->change_lock.unlock();
    }
    return lost;
}

Loss give_up_stdout() noexcept {
    platform::Hold write(sharing->write_lock);
    drain_all();
    return StdoutSink::get().give_up_descriptor();
}

char *command_room(std::size_t length) noexcept {
    const std::size_t need = own.length + length;
    if (need > kBatchSize - sizeof(Record)) {
        return nullptr;
    }
    if (need > own.room) {
        std::size_t room = own.room < 4096 ? 4096 : own.room;
        while (room < need) {
            room *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(own.command, room));
        if (grown == nullptr) {
            return nullptr;
        }
        own.command = grown;
        own.room = room;
        watch_thread();
    }
    return own.command + own.length;
}

void command_commit(std::size_t length) noexcept { own.length += length; }

namespace {

/*
 * The refusal that a command on sink gets once the end of the process has
 * begun: the refusing sink's, or for C's standard output that a frame
 * writes, ECANCELED (which becomes its first error if it had none).
 */
Loss refusal(Sink *sink) noexcept {
    if (sink->kind() == Sink::Kind::Refusing) {
        return static_cast<RefusingSink *>(sink)->loss();
    }
    /* C's standard output of a frame, at the end of the process. */
    return StdoutSink::get().loss(ECANCELED);
}

} // namespace

Loss end_command(Streams &streams, Slot slot) noexcept {
    Batch *b = own_batch();
    const std::size_t size = record_size(own.length);
    for (;;) {
        if (!lock_own_batch(b)) {
            own.length = 0;
            return refusal(streams.sink(slot));
        }
        Sink *sink = streams.sink(slot);
        if (sink->kind() != Sink::Kind::File) {
            b->lock.unlock();
            own.length = 0;
            return refusal(sink);
        }
        if (size <= kBatchSize - b->used) {
            auto *r = reinterpret_cast<Record *>(b->data + b->used);
            r->number = sharing->sequence.fetch_add(1, std::memory_order_relaxed);
            r->sink = sink;
            r->length = own.length;
            std::memcpy(r + 1, own.command, own.length);
            b->used += size;
            Loss lost;
            if (const int error = sink->error()) {
                lost = static_cast<FileSink *>(sink)->loss(error);
                sink->mark_told();
            }
            b->lock.unlock();
            own.length = 0;
            if (sink == &StdoutSink::get() && StdoutSink::get().terminal()) {
                /* Someone reads a terminal as its lines come. */
                platform::Hold h(sharing->write_lock);
                drain_all();
                StdoutSink::get().flush();
            }
            return lost;
        }
        /* The batch is full: every thread's records go out first. */
        b->lock.unlock();
        platform::Hold h(sharing->write_lock);
        drain_all();
    }
}

Sink *begin_exclusive(Streams &streams, Slot slot, Sink *&refused) noexcept {
    own_batch();
    sharing->change_lock.lock();
    sharing->write_lock.lock();
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        b->lock.lock();
    }
    take_records();
    write_taken();
    Sink *sink = streams.sink(slot);
    if (sharing->ending.load(std::memory_order_seq_cst) ||
        sink->kind() != Sink::Kind::File) {
        own.length = 0;
        refused = sink;
        end_exclusive();
        return nullptr;
    }
    write_out(sink, own.command, own.length);
    own.length = 0;
    /* The caller writes on: it is the writing thread until it ends. */
    sharing->writing.store(platform::current_thread(), std::memory_order_relaxed);
    return sink;
}

void end_exclusive() noexcept {
    sharing->writing.store(0, std::memory_order_relaxed);
    for (Batch *b = sharing->batches; b != nullptr; b = b->next) {
        b->lock.unlock();
    }
    sharing->write_lock.unlock();
    sharing->change_lock.unlock();
}

void drain_thread() noexcept {
    std::free(own.command);
    own.command = nullptr;
    own.length = own.room = 0;
    Batch *b = own.batch;
    if (b == nullptr) {
        return;
    }
    own.batch = nullptr;
    platform::Hold h(sharing->write_lock);
    drain_all();
    for (Batch **p = &sharing->batches; *p != nullptr; p = &(*p)->next) {
        if (*p == b) {
            *p = b->next;
            break;
        }
    }
    delete b;
}

} // namespace kelto::stream
