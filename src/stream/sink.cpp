/*
 * sink.cpp --
 *
 *     The four kinds of sink (sink.h): files and C's standard output, Tcl
 *     channels, captures, and the refusing sink of a process whose end has
 *     begun.
 */

#include "sink.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "../base/text.h"
#include "../platform/files.h"
#include "../platform/stdio.h"
#include "../platform/threads.h"

namespace kelto::stream {

/*
 * The stdio buffer of a file, larger than stdio's own (a disk block), so
 * that a document costs one write to the system per 64 KiB.
 */
constexpr std::size_t kFileBuffer = 65536;

/*
 * The longest text that one call hands to Tcl_WriteChars: a Tcl 8 length
 * is an int.
 */
constexpr std::size_t kChannelChunk = std::size_t(1) << 30;

int report(Tcl_Interp *interp, const Loss &loss) noexcept {
    if (loss.channel.empty()) {
        return base::write_error(interp, loss.error,
                                 loss.path.empty() ? nullptr
                                                   : loss.path.c_str());
    }
    Tcl_Obj *failure = loss.failure.get();
    Tcl_Obj **words = nullptr;
    Tcl_Size count = 0;
    if (failure == nullptr ||
        Tcl_ListObjGetElements(nullptr, failure, &count, &words) != TCL_OK ||
        count % 2 != 1) {
        /* As puts words it: error writing "sock5": broken pipe. */
        return base::fail_file(interp, base::kWriteError, loss.error,
                               "error writing", loss.channel.c_str());
    }
    /*
     * The channel said why in its own words: its message and error code,
     * as puts passes them on, beside the command's own message.
     */
    base::fail(interp, base::kWriteError);
    Tcl_Obj *code = nullptr;
    for (Tcl_Size i = 0; i + 1 < count; i += 2) {
        if (std::strcmp(Tcl_GetString(words[i]), "-errorcode") == 0) {
            code = words[i + 1];
        }
    }
    if (code != nullptr) {
        Tcl_SetObjErrorCode(interp, code);
    }
    std::string info = "\n    (error writing \"" + loss.channel +
                       "\": " + Tcl_GetString(words[count - 1]) + ")";
    Tcl_AddErrorInfo(interp, info.c_str());
    return TCL_ERROR;
}

void Sink::hold() noexcept {
    if (counted_) {
        ++refs_;
    }
}

void Sink::release() noexcept {
    if (!counted_ || --refs_ > 0) {
        return;
    }
    switch (kind_) {
    case Kind::Channel:
        delete static_cast<ChannelSink *>(this);
        break;
    case Kind::Capture:
        delete static_cast<CaptureSink *>(this);
        break;
    case Kind::File:
    case Kind::Refusing:
        break; /* never counted */
    }
}

int Sink::first_error(int now) noexcept {
    int expected = 0;
    const int error = now != 0 ? now : EIO;
    if (error_.compare_exchange_strong(expected, error)) {
        return error;
    }
    return expected;
}

/* ---- files ---- */

FileSink::FileSink(FILE *stream, bool shared) noexcept
    : Sink(Kind::File, shared, false), stream_(stream) {
    file_.store(stream, std::memory_order_relaxed);
}

FileSink::~FileSink() { std::free(buffer_); }

FileSink *FileSink::adopt(FILE *f, bool shared) noexcept {
    auto *sink = new FileSink(f, shared);
    sink->buffer_ = static_cast<char *>(std::malloc(kFileBuffer));
    if (sink->buffer_ != nullptr) {
        setvbuf(f, sink->buffer_, _IOFBF, kFileBuffer);
    }
    return sink;
}

FileSink *FileSink::open(const char *path, platform::Links links,
                         bool shared) noexcept {
    FILE *f = platform::open_for_writing(path, links);
    if (f == nullptr) {
        return nullptr;
    }
    FileSink *sink = adopt(f, shared);
    sink->path_ = path;
    return sink;
}

FileSink *FileSink::open_staged(Staged staged, const TempKind &kind,
                                platform::Links links, bool shared,
                                int &error) noexcept {
    FILE *f = create_staged(staged, kind, links, error);
    if (f == nullptr) {
        return nullptr;
    }
    FileSink *sink = adopt(f, shared);
    sink->path_ = staged.final;
    sink->staged_ = std::move(staged);
    return sink;
}

bool FileSink::is(const char *path) const noexcept {
    return platform::same_file(stream_, path) ||
           (staged_ && names_final(staged_, path));
}

Loss FileSink::loss(int now) noexcept {
    return {true, first_error(now), path_, std::string(), Obj(), told()};
}

Loss FileSink::finish() noexcept {
    Loss lost;
    if (staged_) {
        discard(stream_, staged_);
    } else {
        errno = 0;
        int error = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
            error = errno != 0 ? errno : EIO;
        }
        errno = 0;
        if (std::fclose(stream_) != 0 && error == 0) {
            error = errno != 0 ? errno : EIO;
        }
        if (error != 0) {
            lost = loss(error);
        }
    }
    delete this;
    return lost;
}

Loss FileSink::commit(Staged &staged) noexcept {
    Loss lost;
    if (const int error = stream::commit(stream_, staged_)) {
        lost = loss(error);
    }
    staged = std::move(staged_);
    delete this;
    return lost;
}

void FileSink::abandon() noexcept {
    platform::abandon(stream_);
    file_.store(nullptr, std::memory_order_relaxed);
}

/* ---- standard output ---- */

namespace {

/*
 * stdout's stdio buffer, as large as a file's: writing a document to
 * stdout costs what writing it to a file costs.
 */
char stdout_buffer[kFileBuffer];

} // namespace

StdoutSink::StdoutSink() noexcept
    : FileSink(stdout, true), terminal_(platform::is_terminal(stdout)) {
    /*
     * A terminal keeps its line buffering, so that what a command writes
     * shows when its line ends; a buffer that the host chose, or that
     * output already uses, is kept too.
     */
    platform::lock(stdout);
    if (platform::buffer_untouched(stdout) && !terminal_) {
        setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    platform::unlock(stdout);
}

StdoutSink &StdoutSink::get() noexcept {
    static platform::Lasting<StdoutSink> sink;
    return *sink;
}

Loss StdoutSink::flush() noexcept {
    if (moved()) {
        return {};
    }
    platform::lock(stdout);
    errno = 0;
    const bool ok = platform::flush_unlocked(stdout) == 0 &&
                    !platform::error_unlocked(stdout);
    const int now = errno;
    platform::unlock(stdout);
    if (!ok) {
        return loss(now);
    }
    /* What went through the system handle failed before (write_through). */
    if (const int error = this->error()) {
        return loss(error);
    }
    return {};
}

Loss StdoutSink::give_up_descriptor() noexcept {
    if (moved()) {
        return {};
    }
    Loss lost = flush();
    file_.store(nullptr, std::memory_order_relaxed);
    moved_.store(true, std::memory_order_release);
    return lost;
}

/* ---- channels ---- */

/*
 * What a close handler of a channel sink points at: a word of its own,
 * so that a channel that went to another thread (which may close it at
 * any time) never calls into a sink that was freed meanwhile.  A sink
 * that lets go of a channel that is not its interpreter's any more leaves
 * the word to the handler, which frees it when the channel closes.
 */
struct Watch {
    /*
     * kWatched while both use it; kClosed once the channel closed (the
     * sink frees the word); kLeft once the sink let go first (the handler
     * frees it).
     */
    enum : int { kWatched, kClosed, kLeft };
    std::atomic<int> state{kWatched};

    bool closed() const noexcept {
        return state.load(std::memory_order_acquire) == kClosed;
    }
};

namespace {

/* How many times the options of a channel may have changed (sink.h). */
std::atomic<unsigned> configure_epoch{0};

/*
 * channel_closed --
 *
 *     The close handler of a channel that a sink watches, called in the
 *     thread that closes the channel.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     Marks the Watch closed, so that the sink never touches the channel
 *     again; or frees it, when the sink let go of it first.
 */
void channel_closed(ClientData data) noexcept {
    auto *watch = static_cast<Watch *>(data);
    int expected = Watch::kWatched;
    if (!watch->state.compare_exchange_strong(expected, Watch::kClosed,
                                              std::memory_order_acq_rel)) {
        /* Its sink left it (kLeft): the word is the handler's to free. */
        delete watch;
    }
}

/* Whether the running Tcl has the calls of Tcl 8.5 (channel errors). */
bool has_channel_errors() noexcept {
    static const bool has = [] {
        int major = 0;
        int minor = 0;
        Tcl_GetVersion(&major, &minor, nullptr, nullptr);
        return major > 8 || (major == 8 && minor >= 5);
    }();
    return has;
}

} // namespace

Tcl_Channel writable_channel(Tcl_Interp *interp, const char *name) noexcept {
    int mode = 0;
    Tcl_Channel channel = Tcl_GetChannel(interp, name, &mode);
    if (channel == nullptr) {
        Tcl_ResetResult(interp);
        return nullptr;
    }
    return (mode & TCL_WRITABLE) != 0 ? channel : nullptr;
}

void note_configure() noexcept {
    configure_epoch.fetch_add(1, std::memory_order_relaxed);
}

ChannelSink::ChannelSink(Tcl_Interp *interp, Tcl_Channel channel,
                         Follow follow) noexcept
    : Sink(Kind::Channel, false, true), interp_(interp), follow_(follow) {
    watch(channel);
    /*
     * Tcl keeps an interpreter's channels by name in a hash table of its
     * associated data, where Tcl_IsChannelRegistered looks: looking there
     * shows whether the interpreter still holds the channel without
     * touching the channel itself, at a third of what Tcl_GetChannel
     * costs.  The table is made with the interpreter's first channel and
     * lasts as long as the interpreter.
     */
    auto *table = static_cast<Tcl_HashTable *>(
        Tcl_GetAssocData(interp, "tclIO", nullptr));
    if (table != nullptr && table->keyType == TCL_STRING_KEYS) {
        table_ = table;
    }
}

bool ChannelSink::held(Tcl_Channel channel) noexcept {
    if (table_ == nullptr) {
        return writable_channel(interp_, name_.c_str()) == channel;
    }
    if (entry_ != nullptr) {
        /*
         * The entry found last time, where the table keeps it: one look at
         * its bucket's chain, which touches only the table's live entries.
         * Not found there (the entry went, or the table files it otherwise)
         * is no answer: the table is asked.
         */
        const std::size_t bucket =
            hash_ & static_cast<std::size_t>(table_->mask);
        for (Tcl_HashEntry *e = table_->buckets[bucket]; e != nullptr;
             e = e->nextPtr) {
            if (e == entry_) {
                return static_cast<Tcl_Channel>(Tcl_GetHashValue(e)) == channel;
            }
        }
    }
    Tcl_HashEntry *entry = Tcl_FindHashEntry(table_, name_.c_str());
    if (entry == nullptr ||
        static_cast<Tcl_Channel>(Tcl_GetHashValue(entry)) != channel) {
        entry_ = nullptr;
        return false;
    }
    entry_ = entry;
    hash_ = (std::size_t)(std::uintptr_t)(entry->hash);
    return true;
}

ChannelSink::~ChannelSink() {
    /* A channel that is gone is not touched: see Watch. */
    unwatch(current() != nullptr);
    if (strict_ != nullptr) {
        Tcl_FreeEncoding(strict_);
    }
}

ChannelSink *ChannelSink::make(Tcl_Interp *interp, Tcl_Channel channel,
                               Follow follow) noexcept {
    return new ChannelSink(interp, channel, follow);
}

void ChannelSink::watch(Tcl_Channel channel) noexcept {
    channel_ = channel;
    name_ = Tcl_GetChannelName(channel);
    watch_ = new Watch;
    Tcl_CreateCloseHandler(channel, channel_closed, watch_);
    learned_ = false;
}

void ChannelSink::unwatch(bool ours) noexcept {
    if (watch_ == nullptr) {
        return;
    }
    if (ours) {
        Tcl_DeleteCloseHandler(channel_, channel_closed, watch_);
        delete watch_;
    } else {
        int expected = Watch::kWatched;
        if (!watch_->state.compare_exchange_strong(expected, Watch::kLeft,
                                                   std::memory_order_acq_rel)) {
            /* Closed: its handler was called, and the word is ours. */
            delete watch_;
        }
    }
    watch_ = nullptr;
    channel_ = nullptr;
}

Tcl_Channel ChannelSink::current() noexcept {
    const bool closed =
        watch_ != nullptr && watch_->closed();
    if (__builtin_expect(follow_ == Follow::Channel, 1)) {
        if (channel_ == nullptr) {
            return nullptr;
        }
        if (closed || !held(channel_)) {
            /*
             * Closed, or handed to another interpreter or thread: never
             * written again (a closed channel's name may be another's now).
             */
            unwatch(false);
            return nullptr;
        }
        return channel_;
    }
    /*
     * The interpreter's stdout, whichever channel that is now: the one
     * before, while it is still open and stdout, else the new one.
     */
    if (!closed && channel_ != nullptr &&
        Tcl_GetStdChannel(TCL_STDOUT) == channel_) {
        return channel_;
    }
    unwatch(!closed && channel_ != nullptr);
    if (Tcl_Channel now = writable_channel(interp_, "stdout")) {
        watch(now);
    }
    return channel_;
}

void ChannelSink::learn_encoding(Tcl_Channel channel) noexcept {
    Tcl_DString value;
    Tcl_DStringInit(&value);
    const bool named =
        Tcl_GetChannelOption(nullptr, channel, "-encoding", &value) == TCL_OK;
    utf8_ = named && std::strcmp(Tcl_DStringValue(&value), "utf-8") == 0;
    if (strict_ != nullptr) {
        Tcl_FreeEncoding(strict_);
        strict_ = nullptr;
    }
#if TCL_MAJOR_VERSION > 8
    if (named && !utf8_ &&
        std::strcmp(Tcl_DStringValue(&value), "binary") != 0) {
        Tcl_DString profile;
        Tcl_DStringInit(&profile);
        if (Tcl_GetChannelOption(nullptr, channel, "-profile", &profile) ==
                TCL_OK &&
            std::strcmp(Tcl_DStringValue(&profile), "strict") == 0) {
            strict_ = Tcl_GetEncoding(nullptr, Tcl_DStringValue(&value));
        }
        Tcl_DStringFree(&profile);
    }
#endif
    Tcl_DStringFree(&value);
    learned_ = true;
}

bool ChannelSink::checks_encoding() noexcept {
    Tcl_Channel channel = current();
    if (channel == nullptr) {
        return false;
    }
    const unsigned epoch = configure_epoch.load(std::memory_order_relaxed);
    if (!learned_ || epoch != epoch_) {
        epoch_ = epoch;
        learn_encoding(channel);
    }
    return strict_ != nullptr;
}

int ChannelSink::encodable(const char *text, std::size_t length) noexcept {
    if (!checks_encoding()) {
        return 0;
    }
#if TCL_MAJOR_VERSION > 8
    Tcl_DString out;
    Tcl_Size at = -1;
    const int code = Tcl_UtfToExternalDStringEx(
        nullptr, strict_, text, static_cast<Tcl_Size>(length),
        TCL_ENCODING_PROFILE_STRICT, &out, &at);
    Tcl_DStringFree(&out);
    return code == TCL_OK ? 0 : EILSEQ;
#else
    (void)text;
    (void)length;
    return 0;
#endif
}

int ChannelSink::write(const char *text, std::size_t length,
                       bool plain) noexcept {
    while (length > 0) {
        /* Looked at again each time: a handler may have closed it. */
        Tcl_Channel channel = current();
        if (channel == nullptr) {
            return EBADF;
        }
        const unsigned epoch = configure_epoch.load(std::memory_order_relaxed);
        if (!learned_ || epoch != epoch_) {
            epoch_ = epoch;
            learn_encoding(channel);
        }
        std::size_t n = length;
        if (n > kChannelChunk) {
            /* Cut before a character, never inside one. */
            n = kChannelChunk;
            while (n > 0 &&
                   (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
                --n;
            }
        }
        const Tcl_Size wrote =
            utf8_ && (plain || base::text::is_plain(text, n))
                ? Tcl_Write(channel, text, static_cast<Tcl_Size>(n))
                : Tcl_WriteChars(channel, text, static_cast<Tcl_Size>(n));
        if (wrote < 0) {
            const int error = Tcl_GetErrno();
            Tcl_Obj *own = nullptr;
            if (has_channel_errors() && current() == channel) {
                Tcl_GetChannelError(channel, &own);
            }
            failure_ = Obj(own);
            if (own != nullptr) {
                Tcl_DecrRefCount(own); /* Tcl handed it over held once */
            }
            return error != 0 ? error : EIO;
        }
        text += n;
        length -= n;
    }
    return 0;
}

Loss ChannelSink::flush() noexcept {
    Tcl_Channel channel = current();
    if (channel == nullptr) {
        return loss(EBADF);
    }
    if (Tcl_Flush(channel) != TCL_OK) {
        const int error = Tcl_GetErrno();
        Tcl_Obj *own = nullptr;
        if (has_channel_errors() && current() == channel) {
            Tcl_GetChannelError(channel, &own);
        }
        failure_ = Obj(own);
        if (own != nullptr) {
            Tcl_DecrRefCount(own);
        }
        return loss(error != 0 ? error : EIO);
    }
    return {};
}

Loss ChannelSink::loss(int error) noexcept {
    return {true, first_error(error), std::string(), name_, failure_, told()};
}

/* ---- captures ---- */

CaptureSink *CaptureSink::make() noexcept { return new CaptureSink; }

CaptureSink::~CaptureSink() { Tcl_Free(data_); }

char *CaptureSink::room(std::size_t length) noexcept {
    if (full_ || length > tcl::kSizeMax - length_) {
        full_ = true;
        return nullptr;
    }
    const std::size_t need = length_ + length + 1;
    if (need > room_) {
        std::size_t room = room_ < 4096 ? 4096 : room_;
        while (room < need) {
            room = room > tcl::kSizeMax / 2 ? tcl::kSizeMax + 1 : room * 2;
        }
        char *data = static_cast<char *>(Tcl_AttemptRealloc(data_, room));
        if (data == nullptr) {
            full_ = true;
            return nullptr;
        }
        data_ = data;
        room_ = room;
    }
    return data_ + length_;
}

bool CaptureSink::put(const char *text, std::size_t length) noexcept {
    char *at = room(length);
    if (at == nullptr) {
        return false;
    }
    std::memcpy(at, text, length);
    length_ += length;
    return true;
}

void CaptureSink::take_result(Tcl_Interp *interp) noexcept {
    Tcl_Obj *result = Tcl_NewObj();
    if (length_ > 0) {
        char *data = data_;
        /*
         * Given back only when most of the room is unused: a text that
         * grew by doubling keeps its last growth, as Tcl's own strings do.
         * The text is then copied into a block of its size, not shrunk in
         * place: a large block shrunk stays mapped on its own, and the
         * next capture of the same size would fault in fresh pages again,
         * where a large block freed lets the C library keep such blocks.
         */
        if (room_ - length_ > 4096 && room_ - length_ > length_) {
            if (char *smaller =
                    static_cast<char *>(Tcl_AttemptAlloc(length_ + 1))) {
                std::memcpy(smaller, data_, length_);
                Tcl_Free(data_);
                data = smaller;
            }
        }
        data[length_] = '\0';
        Tcl_InvalidateStringRep(result);
        result->bytes = data;
        result->length = static_cast<Tcl_Size>(length_);
        data_ = nullptr;
        length_ = room_ = 0;
    }
    Tcl_SetObjResult(interp, result);
}

/* ---- the refusing sink ---- */

RefusingSink *RefusingSink::make(const std::string &path) noexcept {
    return new RefusingSink(path);
}

Loss RefusingSink::loss() const noexcept {
    /* The reason given to a command that the end of the process refused. */
    return {true, ECANCELED, path_, std::string(), Obj(), false};
}

} // namespace kelto::stream
