/*
 * stream.cpp --
 *
 *     The shared document stream and procedure stream, the operations that
 *     pass an interpreter with streams of its own on to own.cpp, and the
 *     commands output and xml_ that choose and leave the document file.
 */

#include "stream.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <pthread.h>

#include "../base/handler.h"
#include "own.h"

namespace kelto::stream {

using base::kWriteError;
using base::print_error;

std::atomic<FILE *> detail::slot_files[2];
std::atomic<bool> detail::ending{false};
FILE *detail::refusing = nullptr;

namespace {

/*
 * The stream lock, over both slots.  The package may be loaded into
 * interpreters of several threads, which then share the slots (the manual
 * describes what they may rely on), so whoever writes to a slot's file or
 * gives the slot another file holds this lock: a file is never closed
 * while a command of another thread is still writing to it.  A write to
 * the stdout sentinel takes stdout's stdio lock instead (see Writer).
 */
pthread_mutex_t stream_lock = PTHREAD_MUTEX_INITIALIZER;

/* Holds the stream lock for its lifetime. */
class Guard {
  public:
    Guard() noexcept { pthread_mutex_lock(&stream_lock); }
    ~Guard() { pthread_mutex_unlock(&stream_lock); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

/*
 * The stdio buffer of the file in each slot.  Larger than stdio's own (a
 * disk block), so that a document costs one write to the system per
 * 64 KiB; static, so that it outlives the file it serves.
 */
char slot_buffers[2][65536];

/*
 * The path that opened each slot's file, for the messages that name it,
 * and the reason of the first failed write seen on it (0 for none yet);
 * the same reason for stdout.  Changed with the slot, under the lock.
 */
std::string slot_paths[2];
std::atomic<int> slot_errors[2];

/* The staged file of each slot, when its file is one (open_staged). */
Staged slot_staged[2];
std::atomic<int> stdout_error{0};

/* The reason of the first failure seen on a stream, or now the first. */
int first_error(std::atomic<int> &seen, int now) noexcept {
    int expected = 0;
    if (seen.compare_exchange_strong(expected, now != 0 ? now : EIO)) {
        return now != 0 ? now : EIO;
    }
    return expected;
}

std::atomic<FILE *> &file_of(Slot slot) noexcept {
    return detail::slot_files[static_cast<int>(slot)];
}

using detail::ending;
using detail::refusing;


/* Whether f is a file of the package's (not the sentinel or refusing). */
bool is_file(FILE *f) noexcept { return f != nullptr && f != refusing; }

/* The reason given to a command that the end of the process refused. */
constexpr int kEnded = ECANCELED;

/* What a command loses that the end of the process refused. */
Loss ended_loss(Slot slot) noexcept {
    return {true, kEnded, slot_paths[static_cast<int>(slot)], std::string()};
}

Slot other_slot(Slot slot) noexcept {
    return slot == Slot::Document ? Slot::Procedure : Slot::Document;
}

/*
 * Flushes and closes the slot's file but leaves the slot as it is, for a
 * caller that gives the slot its next value at once: a writer that looks
 * without the lock never sees the sentinel in between.  Returns what was
 * lost.
 */
Loss close_file(Slot slot) noexcept {
    const int i = static_cast<int>(slot);
    FILE *f = file_of(slot).load(std::memory_order_relaxed);
    if (!is_file(f)) {
        return {};
    }
    if (slot_staged[i]) {
        /* Given up before its commit: nothing of it was promised. */
        discard(f, slot_staged[i]);
        return {};
    }
    const int error = finish_file(f);
    if (error == 0) {
        return {};
    }
    return {true, first_error(slot_errors[i], error), slot_paths[i],
            std::string()};
}

/*
 * Flushes and closes the slot's file and gives the slot next: the
 * sentinel, or at the end of the process the refusing stream, which keeps
 * the path of the file it replaces for the messages of the commands it
 * refuses.
 */
Loss release(Slot slot, FILE *next = nullptr) noexcept {
    const int i = static_cast<int>(slot);
    const bool had_file = is_file(file_of(slot).load(std::memory_order_relaxed));
    Loss loss = close_file(slot);
    if (next == nullptr || !had_file) {
        slot_paths[i].clear();
    }
    file_of(slot).store(next, std::memory_order_release);
    return loss;
}

/*
 * Puts the sentinel into both slots, their files flushed and closed.  The
 * caller holds the lock.  Nobody can be told of a loss here, so it goes
 * to stderr.
 */
void release_both() noexcept {
    if (ending.load(std::memory_order_relaxed)) {
        return;
    }
    Loss loss = release(Slot::Document);
    loss.add(release(Slot::Procedure));
    if (loss) {
        print_error(kWriteError);
    }
}

/*
 * How long the end of the process waits for a lock that another thread
 * holds.  A command holds it for as long as its write takes; a thread
 * blocked writing (to a pipe nobody reads, say) holds it for ever, and
 * the process must end all the same.
 */
constexpr int kExitWaitSeconds = 2;

timespec exit_deadline() noexcept {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += kExitWaitSeconds;
    return t;
}

bool before(const timespec &deadline) noexcept {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec);
}

/* Takes stdout's stdio lock, waiting until deadline at most. */
bool lock_stdout_until(const timespec &deadline) noexcept {
    while (!platform::try_lock(stdout)) {
        if (!before(deadline)) {
            return false;
        }
        timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

/*
 * Flushes and closes both slots' files and flushes stdout, once per
 * process; later calls do nothing.  From then on both slots refuse every
 * write (see refusing).  True when anything written was lost, or could
 * not be finished in time because another thread holds a lock, or when
 * streams of an interpreter's own lost anything.
 */
bool finish_output() noexcept {
    if (ending.exchange(true)) {
        return false;
    }
    const timespec deadline = exit_deadline();
    bool lost = false;
    if (pthread_mutex_timedlock(&stream_lock, &deadline) == 0) {
        lost = static_cast<bool>(release(Slot::Document, refusing));
        lost = static_cast<bool>(release(Slot::Procedure, refusing)) || lost;
        pthread_mutex_unlock(&stream_lock);
    } else {
        /*
         * Another thread is stuck writing to a slot's file: what it held
         * is lost, and the flush of every stdio stream at exit must not
         * write it and block on it too.  That thread is still in its
         * call on the file, so the file itself stays as it is.
         */
        lost = true;
        for (std::atomic<FILE *> &slot : detail::slot_files) {
            FILE *f = slot.exchange(refusing);
            if (is_file(f)) {
                platform::abandon(f);
            }
        }
    }
    /*
     * The slots refuse from here on, before stdout is flushed: a writer
     * that takes stdout's lock after this flush finds them so (Writer).
     */
    if (lock_stdout_until(deadline)) {
        lost = platform::flush_unlocked(stdout) != 0 ||
               platform::error_unlocked(stdout) || lost;
        platform::unlock(stdout);
    } else {
        /* As for a file: another thread is stuck writing to stdout. */
        platform::abandon(stdout);
        lost = true;
    }
    return lost || own::any_loss();
}

/*
 * Tcl calls its exit handlers before it finalizes its channels, which
 * closes descriptor 1 when stdout is a socket: the package's output is
 * finished here, while it can still reach its files and stdout.  Tcl's
 * own stdout channel is flushed first, so that the two reach stdout in
 * the order they always have at the end of a script (Tcl's channels,
 * then stdio).  An exit handler cannot change the exit status, so after
 * a loss it ends the process itself, with status 1; Tcl_Exit runs the
 * remaining handlers and finalizes as the exit in progress would have.
 * The files and channels of this thread's interpreters with streams of
 * their own are finished first, while their channels are still open; the
 * C library flushes other threads' files at the exit.
 */
void exit_handler(ClientData) {
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    if (out != nullptr) {
        Tcl_Flush(out);
    }
    own::finish_thread();
    if (finish_output()) {
        print_error(kWriteError);
        Tcl_Exit(1);
    }
}

/*
 * stdout's stdio buffer, as large as a slot file's: writing a document to
 * stdout costs what writing it to a file costs.
 */
char stdout_buffer[65536];

void start_once() noexcept {
    /*
     * A terminal keeps its line buffering, so that what a command writes
     * shows when its line ends; a buffer that the host chose, or that
     * output already uses, is kept too.
     */
    platform::lock(stdout);
    if (platform::buffer_untouched(stdout) && !platform::is_terminal(stdout)) {
        setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    platform::unlock(stdout);
    refusing = platform::refusing_stream();
    Tcl_CreateExitHandler(exit_handler, nullptr);
}

/*
 * Files still open when the library goes away without Tcl_Exit (a host
 * that calls exit itself, or an unload) are flushed and closed, and a
 * loss is not silent.
 */
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        if (finish_output()) {
            print_error(kWriteError);
        }
    }
} release_at_exit;

} // namespace

FILE *detail::lock_slot_file(int slot) noexcept {
    pthread_mutex_lock(&stream_lock);
    FILE *file = slot_files[slot].load(std::memory_order_relaxed);
    if (file == nullptr) {
        pthread_mutex_unlock(&stream_lock);
    }
    return file;
}

void detail::unlock_slots() noexcept { pthread_mutex_unlock(&stream_lock); }

Loss detail::lost_write(int slot) noexcept {
    const int now = errno;
    if (slot == kRefused) {
        return {true, kEnded, std::string(), std::string()};
    }
    if (slot >= 0 &&
        !is_file(slot_files[slot].load(std::memory_order_relaxed))) {
        /* The refusing stream: the end of the process has begun. */
        return ended_loss(static_cast<Slot>(slot));
    }
    if (slot < 0) {
        return {true, first_error(stdout_error, now), std::string(),
                std::string()};
    }
    return {true, first_error(slot_errors[slot], now), slot_paths[slot],
            std::string()};
}

void detail::put_utf8(FILE *file, const char *text,
                      std::size_t length) noexcept {
    base::text::to_utf8(text, length, [file](const char *run, std::size_t n) {
        platform::write_unlocked(run, n, file);
    });
}

int detail::failed_write(Tcl_Interp *interp, int slot) noexcept {
    return report(interp, lost_write(slot));
}

int report(Tcl_Interp *interp, const Loss &loss) noexcept {
    if (!loss.channel.empty()) {
        /* As puts words it: error writing "sock5": broken pipe. */
        return base::fail_file(interp, kWriteError, loss.error,
                               "error writing", loss.channel.c_str());
    }
    return base::write_error(interp, loss.error,
                             loss.path.empty() ? nullptr : loss.path.c_str());
}

int finish_file(FILE *file) noexcept {
    errno = 0;
    int error = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = errno != 0 ? errno : EIO;
    }
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    return error;
}

bool holds_file(Tcl_Interp *interp, Slot slot) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::holds_file(*set, slot);
    }
    Guard g;
    return is_file(file_of(slot).load(std::memory_order_relaxed));
}

bool holds_path(Tcl_Interp *interp, Slot slot, const char *path) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::holds_path(*set, slot, path);
    }
    Guard g;
    FILE *file = file_of(slot).load(std::memory_order_relaxed);
    return is_file(file) && platform::same_file(file, path);
}

void reset_streams() noexcept {
    Guard g;
    /* Initialisation reports only stub failures: a loss goes to stderr. */
    release_both();
}

OpenOutcome open_stream(Tcl_Interp *interp, Slot slot, const char *path,
                        Links links) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::open(*set, slot, path, links);
    }
    Guard g;
    if (ending.load(std::memory_order_relaxed)) {
        /* No file opened now would be flushed and closed. */
        return {false, false, kEnded, {}};
    }
    /*
     * The other stream may write the file that path names: opening it
     * would empty it under that stream, which would go on writing into
     * the new file.  The open is refused, and both streams stay.
     */
    const Slot other = other_slot(slot);
    FILE *theirs = file_of(other).load(std::memory_order_relaxed);
    if (is_file(theirs) &&
        (platform::same_file(theirs, path) ||
         (slot_staged[static_cast<int>(other)] &&
          names_final(slot_staged[static_cast<int>(other)], path)))) {
        return {false, true, 0, {}};
    }
    const int i = static_cast<int>(slot);
    Loss earlier = close_file(slot);
    /*
     * The open may take its time (a FIFO waits for its reader): the slot
     * refuses meanwhile, and a writer waits for the lock.
     */
    file_of(slot).store(refusing, std::memory_order_relaxed);
    FILE *f = platform::open_for_writing(path, links);
    const int error = f == nullptr ? errno : 0;
    if (f != nullptr) {
        setvbuf(f, slot_buffers[i], _IOFBF, sizeof slot_buffers[0]);
        slot_paths[i] = path;
    } else {
        slot_paths[i].clear();
    }
    slot_errors[i].store(0);
    file_of(slot).store(f, std::memory_order_release);
    return {f != nullptr, false, error, std::move(earlier)};
}

OpenOutcome open_staged(Tcl_Interp *interp, Slot slot, Staged staged,
                        const TempKind &kind, Links links) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::open_staged(*set, slot, std::move(staged), kind, links);
    }
    Guard g;
    if (ending.load(std::memory_order_relaxed)) {
        return {false, false, kEnded, {}};
    }
    FILE *theirs = file_of(other_slot(slot)).load(std::memory_order_relaxed);
    if (is_file(theirs) &&
        platform::same_file(theirs, staged.absolute.c_str())) {
        return {false, true, 0, {}};
    }
    const int i = static_cast<int>(slot);
    Loss earlier = close_file(slot);
    file_of(slot).store(refusing, std::memory_order_relaxed);
    int error = 0;
    FILE *f = create_staged(staged, kind, links, error);
    if (f != nullptr) {
        setvbuf(f, slot_buffers[i], _IOFBF, sizeof slot_buffers[0]);
        slot_paths[i] = staged.final;
        slot_staged[i] = std::move(staged);
    } else {
        slot_paths[i].clear();
    }
    slot_errors[i].store(0);
    file_of(slot).store(f, std::memory_order_release);
    return {f != nullptr, false, error, std::move(earlier)};
}

Commit commit_staged(Tcl_Interp *interp, Slot slot) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::commit_staged(*set, slot);
    }
    Guard g;
    const int i = static_cast<int>(slot);
    FILE *f = file_of(slot).load(std::memory_order_relaxed);
    if (!is_file(f) || !slot_staged[i]) {
        return {};
    }
    Commit c;
    c.held = true;
    c.staged = std::move(slot_staged[i]);
    slot_staged[i] = Staged();
    if (const int error = commit(f, c.staged)) {
        c.loss = {true, first_error(slot_errors[i], error), c.staged.final,
                  std::string()};
    }
    slot_paths[i].clear();
    file_of(slot).store(nullptr, std::memory_order_release);
    return c;
}

namespace {

/* Flushes C's stdout; what was lost. */
Loss flush_c_stdout() noexcept {
    platform::lock(stdout);
    errno = 0;
    const bool ok = platform::flush_unlocked(stdout) == 0 &&
                    !platform::error_unlocked(stdout);
    const int now = errno;
    platform::unlock(stdout);
    if (ok) {
        return {};
    }
    return {true, first_error(stdout_error, now), std::string(),
            std::string()};
}

} // namespace

Loss flush_stdout(Tcl_Interp *interp) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::flush_out(*set);
    }
    if (ending.load(std::memory_order_relaxed)) {
        /* stdout is the end's now; another thread may be stuck on it. */
        return {true, kEnded, std::string(), std::string()};
    }
    return flush_c_stdout();
}

Loss close_stream(Tcl_Interp *interp, Slot slot) noexcept {
    if (own::Set *set = own::current(interp)) {
        return own::close(*set, slot);
    }
    Guard g;
    FILE *f = file_of(slot).load(std::memory_order_relaxed);
    if (f == nullptr) {
        return flush_c_stdout();
    }
    if (!is_file(f)) {
        return ended_loss(slot);
    }
    return release(slot);
}

void start_process() noexcept {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, start_once);
}

void end_process(bool lost) noexcept {
    own::finish_thread();
    lost = finish_output() || lost;
    if (lost) {
        print_error(kWriteError);
    }
    Tcl_Exit(lost ? 1 : 0);
    std::exit(lost ? 1 : 0); /* Tcl_Exit does not return; this says so. */
}

int end_script(Tcl_Interp *interp, bool lost) noexcept {
    own::State *s = own::current(interp) != nullptr ? own::find(interp)
                                                    : nullptr;
    if (s == nullptr) {
        end_process(lost);
    }
    return own::end_script(interp, *s, lost);
}

} // namespace kelto::stream

using kelto::stream::Slot;

/*
 * output ?path? --
 *
 *     Opens path as the document file.  Without a path, nothing changes.
 */
KELTO_HANDLER(Output) {
    using namespace kelto;
    if (argc < 2) {
        return TCL_OK;
    }
    stream::OpenOutcome o =
        stream::open_stream(interp, Slot::Document, argv[1]);
    if (o.held) {
        return base::fail(interp, base::kHeldError);
    }
    if (!o.opened) {
        return base::fail_file(interp, base::kOpenError, o.error, "opening",
                               argv[1]);
    }
    return o.earlier ? stream::report(interp, o.earlier) : TCL_OK;
}

/*
 * xml_ --
 *
 *     Closes the document file; markup goes to standard output again.
 */
KELTO_HANDLER(XmlClose) {
    using namespace kelto;
    stream::Loss loss = stream::close_stream(interp, Slot::Document);
    return loss ? stream::report(interp, loss) : TCL_OK;
}
