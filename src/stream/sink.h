/*
 * sink.h --
 *
 *     Where a stream's text goes: a sink.  There are four kinds of them,
 *     each a type of its own:
 *
 *     - FileSink: a file of C stdio, with its buffer, the path that opened
 *       it and the reason of its first failure.  C's standard output is
 *       one too (StdoutSink, never closed).  A file gets the bytes that
 *       text.h says a text leaves as;
 *     - ChannelSink: a Tcl channel, written as puts -nonewline writes: the
 *       channel's encoding, translation and buffering apply, in call order
 *       with puts.  A command's text reaches it in one call (writer.h says
 *       when it takes more);
 *     - CaptureSink: a text in Tcl's memory, kelto::capture's result;
 *     - RefusingSink: what a shared stream writes to once the end of the
 *       process has begun: it takes nothing, and every command that writes
 *       to it fails.
 *
 *     Writers (writer.h) put a command's text into a sink; streams
 *     (streams.h) decide which sink each stream writes to.  Channel and
 *     capture sinks are counted, since several frames may use one (a page
 *     writes to the standard output of the frame below it): the last
 *     release frees it.  A file belongs to the set of streams that opened
 *     it.  The shared sinks, the process's files and C's standard output,
 *     are written by several threads: streams.h says how.
 *
 *     Words used in one sense each throughout src/stream:
 *
 *     - hold: have a claim that keeps a thing from going or changing: a
 *       lock taken, one reference on a counted sink, a file that a stream
 *       opened and alone closes, a channel registered in an interpreter;
 *     - loss, lost: text that a command wrote and that did not all reach
 *       its file or channel (Loss);
 *     - told: reported to the script by a command (report); a loss that
 *       no command could report is untold, and goes to standard error
 *       (process.h);
 *     - refuse: turn a request down whole, doing nothing of it, so that
 *       whoever asked fails: a refusing sink refuses every write, a stream
 *       refuses to open the file that its other stream writes;
 *     - give up: write nothing more to a file or a descriptor, for good,
 *       other than by closing it: a staged file is discarded (closed and
 *       removed), a file that a stuck thread writes is abandoned (what
 *       stdio buffered for it dropped, never closed), C's standard output
 *       gives up its descriptor (flushed first);
 *     - stuck: of a thread, blocked in a write (to a pipe that nobody
 *       reads, say) while it holds what others need to write;
 *     - commit: make final what was written provisionally: bytes written
 *       into room become part of the text, and a staged file takes its
 *       final path (beside.h);
 *     - finish: flush and close what a stream, a set of streams or a frame
 *       writes, with what was lost as the result.
 */

#ifndef KELTO_STREAM_SINK_H
#define KELTO_STREAM_SINK_H

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include <tcl.h>

#include "../platform/threads.h"
#include "beside.h"

namespace kelto::stream {

/*
 * A Tcl value held for as long as this is: the error that a channel
 * reported of its own (Tcl_GetChannelError), as puts would pass it on.
 */
class Obj {
  public:
    Obj() noexcept = default;
    explicit Obj(Tcl_Obj *o) noexcept : o_(o) {
        if (o_ != nullptr) {
            Tcl_IncrRefCount(o_);
        }
    }
    Obj(const Obj &other) noexcept : Obj(other.o_) {}
    Obj(Obj &&other) noexcept : o_(other.o_) { other.o_ = nullptr; }
    Obj &operator=(Obj other) noexcept {
        std::swap(o_, other.o_);
        return *this;
    }
    ~Obj() {
        if (o_ != nullptr) {
            Tcl_DecrRefCount(o_);
        }
    }
    Tcl_Obj *get() const noexcept { return o_; }

  private:
    Tcl_Obj *o_ = nullptr;
};

/*
 * What a write, flush or close lost, if anything: the system's reason
 * (an errno value; EIO where the system gave none), and the file (path;
 * empty for standard output) or the channel (its name) it was written
 * to.  A channel that said why in its own words (a reflected channel's
 * handler, say) leaves that error in failure: return options, then the
 * message.
 */
struct Loss {
    bool lost = false;   /* whether anything was lost */
    int error = 0;       /* the reason */
    std::string path;    /* a file's path; "" for standard output */
    std::string channel; /* a channel's name; "" for a file */
    Obj failure;         /* the channel's own error, if it gave one */
    /* A command was told of a loss of the same sink before. */
    bool told = false;

    explicit operator bool() const noexcept { return lost; }
    /* Keeps the first loss: other is taken only while nothing was lost. */
    void add(Loss other) noexcept {
        if (!lost && other.lost) {
            *this = std::move(other);
        }
    }
};

/*
 * report --
 *
 *     Tells the script of a loss, in the words that puts uses for a
 *     channel.
 *
 * Results:
 *     TCL_ERROR, with kWriteError as the interpreter's result.
 *
 * Side effects:
 *     Sets the error code and adds a line to the error information: for a
 *     channel that gave an error of its own, its -errorcode (else {KELTO
 *     WRITE}) and its message; for another channel, the POSIX code of the
 *     reason and "error writing" with its name; for a file, the POSIX
 *     code and a line naming the file (or standard output).  Marking the
 *     sink told is the caller's part.
 */
int report(Tcl_Interp *interp, const Loss &loss) noexcept;

class Sink {
  public:
    enum class Kind : unsigned char { File, Channel, Capture, Refusing };

    /* Which of the four types the sink is (sink.h's opening). */
    Kind kind() const noexcept { return kind_; }

    /*
     * The stdio stream that a writer may write to at once, inline: a
     * file's; null for the other kinds, for C's standard output once it
     * gave up its descriptor (see StdoutSink), and for a file that was
     * abandoned.
     */
    FILE *inline_file() const noexcept {
        return file_.load(std::memory_order_relaxed);
    }

    /*
     * Whether several threads write to the sink: then a command's text
     * goes through the writing thread's batch (streams.h) while the
     * process has more than one thread.
     */
    bool shared() const noexcept { return shared_; }

    /*
     * A counted sink gets one more holder, or one fewer; the last release
     * frees it.  For a file or a refusing sink, which are not counted,
     * both do nothing.  The count is not atomic: a counted sink belongs to
     * one interpreter's thread.
     */
    void hold() noexcept;
    void release() noexcept;

    /*
     * The reason of the first failure seen on the sink.  When none was
     * seen before, now (EIO for 0) becomes the first, and is returned.
     */
    int first_error(int now) noexcept;
    /* The first failure's reason, or 0 while there was none. */
    int error() const noexcept { return error_.load(std::memory_order_relaxed); }

    /*
     * Whether a command was told of a loss of the sink: a later loss of
     * it counts as told too, and does not go to standard error (process.h).
     */
    void mark_told() noexcept { told_.store(true, std::memory_order_relaxed); }
    bool told() const noexcept { return told_.load(std::memory_order_relaxed); }

    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

  protected:
    /* A sink held once, by its maker, when counted. */
    Sink(Kind kind, bool shared, bool counted) noexcept
        : kind_(kind), shared_(shared), counted_(counted) {}
    ~Sink() = default;

    /* The inline stdio stream (see inline_file), read without a lock. */
    std::atomic<FILE *> file_{nullptr};

  private:
    Kind kind_;
    bool shared_;
    bool counted_;               /* freed by its last release */
    int refs_ = 1;               /* the holders of a counted sink */
    std::atomic<int> error_{0};  /* the first failure's reason */
    std::atomic<bool> told_{false};
};

/*
 * A file that a stream opened, or C's standard output.  A file's stdio
 * buffer is its own, 64 KiB, so that a document costs one write to the
 * system per 64 KiB (stdio's own buffer where that could not be had).
 * The set of streams that opened the file holds it: only the set
 * finishes, commits or abandons it.
 */
class FileSink : public Sink {
  public:
    /*
     * Opens path as stdio's "w+" does (platform::open_for_writing); null
     * with errno set when it does not open.  shared: the process's
     * streams write it (see Sink::shared).
     */
    static FileSink *open(const char *path, platform::Links links,
                          bool shared) noexcept;

    /*
     * Makes staged's temporary file beside its final path
     * (beside.h: create_staged); null with error set when not.
     */
    static FileSink *open_staged(Staged staged, const TempKind &kind,
                                 platform::Links links, bool shared,
                                 int &error) noexcept;

    /*
     * The path that opened the file (a staged file's final path), for
     * messages; empty for C's standard output.
     */
    const std::string &path() const noexcept { return path_; }
    /* Whether the file is written beside its final path (beside.h). */
    bool is_staged() const noexcept { return static_cast<bool>(staged_); }

    /*
     * Whether path names this file: the same file, or for a staged file
     * its final path (beside.h: names_final).
     */
    bool is(const char *path) const noexcept;

    /*
     * What the file lost, with the reason of its first failure: now (EIO
     * for 0) when none was seen before, which it then becomes.
     */
    Loss loss(int now) noexcept;

    /*
     * FileSink::finish --
     *
     *     Flushes and closes the file, or discards a staged one (closed
     *     and removed: nothing of it was promised).  Never called for C's
     *     standard output.
     *
     * Results:
     *     What the flush or close lost; nothing for a staged file.
     *
     * Side effects:
     *     Frees the sink.
     */
    Loss finish() noexcept;

    /*
     * FileSink::commit --
     *
     *     Puts a staged file in place (beside.h: commit).  A file that lost
     *     text, or that cannot be put in place, is removed, and whatever
     *     stood at the final path stays.
     *
     * Results:
     *     What was lost, saying why the file is not in place; nothing when
     *     it is.  staged receives the file's Staged, with what its opener
     *     kept.
     *
     * Side effects:
     *     Closes the file and frees the sink.
     */
    Loss commit(Staged &staged) noexcept;

    /*
     * FileSink::abandon --
     *
     *     Gives the file up without a word, for a process that ends while
     *     a stuck thread is writing to it, so that the exit's flush of
     *     every stdio stream does not block on it too.
     *
     * Results:
     *     None.
     *
     * Side effects:
     *     What stdio buffered for the file is dropped (platform::abandon),
     *     and inline_file is null from now on.  The file is never closed,
     *     nor the sink freed: the stuck thread may still be in a call on
     *     it.
     */
    void abandon() noexcept;

  protected:
    FileSink(FILE *stream, bool shared) noexcept;
    ~FileSink();

  private:
    /* A sink for a file that just opened, with the file's buffer. */
    static FileSink *adopt(FILE *f, bool shared) noexcept;

    FILE *stream_;
    char *buffer_ = nullptr; /* the stdio buffer, null for stdio's own */
    std::string path_;
    Staged staged_;          /* empty unless the file is staged */
};

/*
 * C's standard output.  Never closed: it stays when a stream leaves it.
 * Once Tcl's own standard output channel on the same descriptor was
 * closed (close stdout), the descriptor may belong to the next file a
 * script opens: the sink gives it up, takes nothing more inline, and its
 * text goes where the writing interpreter's stdout channel is now (Scope,
 * scopes.h), or nowhere, with EBADF.
 */
class StdoutSink : public FileSink {
  public:
    /*
     * The process's one, made when the library loads (the process's
     * streams write it) and never destroyed.  Making it gives stdout a
     * 64 KiB buffer, unless stdout is a terminal, or its buffer was set
     * or used already (or that cannot be known).
     */
    static StdoutSink &get() noexcept;

    /*
     * Flushes what stdio buffered (the caller handed the batches on
     * first), under stdout's lock.  What was lost: in the flush, or
     * earlier, in a write of records that the batches handed on
     * (write_through); nothing once the descriptor was given up.
     */
    Loss flush() noexcept;

    /* Whether standard output is a terminal, as it was at the start. */
    bool terminal() const noexcept { return terminal_; }

    /* Whether the descriptor was given up (see above). */
    bool moved() const noexcept { return moved_.load(std::memory_order_acquire); }

    /*
     * StdoutSink::give_up_descriptor --
     *
     *     Tcl's channel on the descriptor is closing: what stdio buffered
     *     goes out first (the caller handed the batches on), and from now
     *     on nothing more is written there.  Once only; later calls do
     *     nothing.
     *
     * Results:
     *     What the flush lost.
     *
     * Side effects:
     *     inline_file is null and moved true from now on.
     */
    Loss give_up_descriptor() noexcept;

  private:
    StdoutSink() noexcept;
    bool terminal_;
    std::atomic<bool> moved_{false};
    template <typename> friend class platform::Lasting;
};

/*
 * The writable channel that interp knows by name, or null.  The message
 * that Tcl leaves when there is none is cleared (the result is reset):
 * the write that asked fails with EBADF instead.
 */
Tcl_Channel writable_channel(Tcl_Interp *interp, const char *name) noexcept;

/*
 * Notes that the options of a channel may have changed: a fconfigure or
 * chan configure ran.  Every channel sink reads its channel's encoding
 * again before its next write (a process-wide count, moved on by one).
 */
void note_configure() noexcept;

/*
 * A Tcl channel of an interpreter: the one kelto::channel or kelto::page
 * named, or the interpreter's stdout.  Before each write it makes sure
 * that the interpreter still holds the channel (a script may have closed
 * it, or handed it to another thread or interpreter): a channel it no
 * longer holds is never touched again, and the write fails with EBADF.
 * One that follows stdout writes to whatever channel is the
 * interpreter's stdout at the time.  Used from the interpreter's thread
 * only.
 */
class ChannelSink : public Sink {
  public:
    enum class Follow : unsigned char { Channel, Stdout };

    /*
     * A sink on channel, which interp holds, held once for the caller.
     * A close handler on the channel marks its close for the sink (Watch).
     */
    static ChannelSink *make(Tcl_Interp *interp, Tcl_Channel channel,
                             Follow follow) noexcept;

    /*
     * The name of the sink's channel, or of the last one it had, for
     * messages and kelto::channel's result.
     */
    const std::string &name() const noexcept { return name_; }

    /*
     * Whether there is no channel to write to: closed, or no longer the
     * interpreter's; for a sink that follows stdout, the interpreter has
     * no writable stdout now.  Looking may move such a sink on to the
     * interpreter's new stdout (see current).
     */
    bool gone() noexcept { return current() == nullptr; }

    /*
     * ChannelSink::write --
     *
     *     Hands text to the channel as puts -nonewline would, in calls of
     *     1 GiB at most, each cut between characters.  plain says that the
     *     text is plain (text.h): on a channel whose encoding is UTF-8,
     *     such a text is handed over as its bytes, which is what the
     *     encoding would make of it, at a fraction of the cost.
     *
     * Results:
     *     0, or the reason it failed (EBADF when the channel is gone).
     *
     * Side effects:
     *     Tcl code may run (a reflected channel's handler), which may close
     *     the channel: the caller holds the sink meanwhile.  A failure
     *     keeps the channel's own error for loss.
     */
    int write(const char *text, std::size_t length, bool plain) noexcept;

    /*
     * Flushes the channel; what was lost (EBADF when it is gone).  Tcl
     * code may run, as in write.
     */
    Loss flush() noexcept;

    /*
     * What the channel lost, with the reason of the sink's first failure
     * (error becoming it when none was seen before) and the channel's own
     * error from its last failed write or flush.
     */
    Loss loss(int error) noexcept;

    /*
     * Whether a write of text that the channel's encoding cannot carry
     * fails: Tcl 9's strict profile, in an encoding other than UTF-8 or
     * binary.  Reads the encoding again after a configure (note_configure).
     */
    bool checks_encoding() noexcept;

    /*
     * 0 when the channel's encoding can carry text, else EILSEQ, looked
     * at without writing anything.
     */
    int encodable(const char *text, std::size_t length) noexcept;

  private:
    ChannelSink(Tcl_Interp *interp, Tcl_Channel channel, Follow follow) noexcept;
    /* Ends the watch of its channel (unwatch) and frees its encoding. */
    ~ChannelSink();
    friend class Sink;

    /*
     * The channel to write to now, or null when it is gone.  A channel
     * found gone is let go of (unwatch); a sink that follows stdout then
     * watches the interpreter's stdout of the moment, if it has one.
     */
    Tcl_Channel current() noexcept;
    /* Whether the interpreter holds channel under the sink's name. */
    bool held(Tcl_Channel channel) noexcept;
    /*
     * Starts watching channel for its close: it becomes the sink's
     * channel, its encoding to be read again.
     */
    void watch(Tcl_Channel channel) noexcept;
    /*
     * Ends the watch of the sink's channel, which it then has none of.
     * ours: the channel is still the interpreter's, and its close handler
     * is deleted; else the handler may still run (another thread's), and
     * the Watch is left to it unless it ran already.
     */
    void unwatch(bool ours) noexcept;
    /* Reads the channel's encoding, and with Tcl 9 its profile. */
    void learn_encoding(Tcl_Channel channel) noexcept;

    Tcl_Interp *interp_;
    Tcl_Channel channel_ = nullptr; /* null once the channel is gone */
    struct Watch *watch_ = nullptr; /* what channel_'s close handler sets */
    /*
     * The interpreter's table of channels by name, where Tcl keeps it;
     * null to ask Tcl_GetChannel instead.
     */
    Tcl_HashTable *table_ = nullptr;
    /* The table's entry for the channel when last looked up, its hash. */
    Tcl_HashEntry *entry_ = nullptr;
    std::size_t hash_ = 0;
    std::string name_;
    Follow follow_;
    /* The configure epoch when the encoding was read, and what it was. */
    unsigned epoch_ = 0;
    bool utf8_ = false;
    bool learned_ = false;
    /* The encoding, when the profile is strict and it is not UTF-8. */
    Tcl_Encoding strict_ = nullptr;
    /* The channel's own error, from its last failed write. */
    Obj failure_;
};

/*
 * A text in Tcl's memory, so that it becomes a result without a copy.
 * No Tcl code runs while a command writes it.
 */
class CaptureSink : public Sink {
  public:
    /* An empty one, held once for the caller. */
    static CaptureSink *make() noexcept;

    /* Appends text; false when the text cannot grow so far (see full). */
    bool put(const char *text, std::size_t length) noexcept;

    /*
     * Room for length bytes at the end of the text (and one more, for the
     * result's final null), which commit then adds; null when the text
     * cannot grow so far (full is set).  The room moves when it grows:
     * what was written there and not committed is kept.
     */
    char *room(std::size_t length) noexcept;
    /* Adds length bytes written at room to the text. */
    void commit(std::size_t length) noexcept { length_ += length; }

    /*
     * Set when a write would have made the text longer than a Tcl value
     * can be, or memory for it ran out: the capture fails (kTooLong).
     */
    bool full() const noexcept { return full_; }

    /*
     * Makes the text the interpreter's result and leaves the sink empty.
     * The memory is handed over as it is, unless most of it is unused:
     * then the text is copied into a block of its own size.
     */
    void take_result(Tcl_Interp *interp) noexcept;

  private:
    CaptureSink() noexcept : Sink(Kind::Capture, false, true) {}
    ~CaptureSink();
    friend class Sink;

    char *data_ = nullptr;   /* Tcl's memory (Tcl_Alloc) */
    std::size_t length_ = 0; /* committed bytes */
    std::size_t room_ = 0;   /* bytes of data_ */
    bool full_ = false;
};

/*
 * What a shared stream writes to once the end of the process has begun.
 * A command that writes to it writes nothing and fails with ECANCELED,
 * naming what the stream wrote before: a file's path, or standard output.
 * Never freed: the process is ending.
 */
class RefusingSink : public Sink {
  public:
    /* One that names path ("" for standard output). */
    static RefusingSink *make(const std::string &path) noexcept;

    /* The refusal, as a loss: ECANCELED and the path. */
    Loss loss() const noexcept;

  private:
    explicit RefusingSink(std::string path) noexcept
        : Sink(Kind::Refusing, true, false), path_(std::move(path)) {}
    std::string path_;
};

} // namespace kelto::stream

#endif
