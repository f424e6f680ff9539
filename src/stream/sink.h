/*
 * sink.h --
 *
 *     Where a stream's text goes: a sink.  There are four kinds of them,
 *     each a type of its own:
 *
 *     - FileSink: a file of C stdio, with its buffer, the path that opened
 *       it and what it lost.  C's standard output is one too (never
 *       closed).  A file gets the bytes that text.h says a text leaves
 *       as;
 *     - ChannelSink: a Tcl channel.  A command's text reaches it in one
 *       call, as puts -nonewline would write it: the channel's encoding,
 *       translation and buffering apply, in call order with puts;
 *     - CaptureSink: a text in Tcl's memory, kelto::capture's result;
 *     - RefusingSink: what a stream holds once the end of the process has
 *       begun: it takes nothing, and every command that writes to it
 *       fails.
 *
 *     Writers (writer.h) put a command's text into a sink; streams
 *     (streams.h) decide which sink each stream writes to.  A sink that
 *     several frames use (a page writes to the standard output of the
 *     frame below it) is counted, and goes when the last one lets it go.
 *     The shared sinks, the process's files and C's standard output, are
 *     written by several threads: streams.h says how.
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
 * (an errno value, 0 when none is known), and the file (path; empty for
 * standard output) or the channel (its name) it was written to.  A
 * channel that said why in its own words (a reflected channel's handler,
 * say) leaves that error in failure: return options, then the message.
 */
struct Loss {
    bool lost = false;
    int error = 0;
    std::string path;
    std::string channel;
    Obj failure;
    /* A command was told of a loss of the same sink before. */
    bool told = false;

    explicit operator bool() const noexcept { return lost; }
    /* Keeps the first loss. */
    void add(Loss other) noexcept {
        if (!lost && other.lost) {
            *this = std::move(other);
        }
    }
};

/*
 * Reports the loss to the script: TCL_ERROR with kWriteError as the
 * result; the error code and information as puts gives them for a
 * channel (the channel's own, or POSIX and the reason), else the POSIX
 * code of the reason and a line naming the file.
 */
int report(Tcl_Interp *interp, const Loss &loss) noexcept;

class Sink {
  public:
    enum class Kind : unsigned char { File, Channel, Capture, Refusing };

    Kind kind() const noexcept { return kind_; }

    /*
     * The stdio stream that a writer may write to at once, inline: a
     * file's; null for the other kinds, and for C's standard output once
     * it may no longer be written (see StdoutSink).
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

    /* Counted sinks: one more user, one fewer (the last one frees it). */
    void hold() noexcept;
    void release() noexcept;

    /*
     * The reason of the first failure seen on the sink, or now the first
     * (EIO when now is 0).
     */
    int first_error(int now) noexcept;
    int error() const noexcept { return error_.load(std::memory_order_relaxed); }

    /*
     * Whether a command was told of the sink's loss: then the end of the
     * process does not report it again.
     */
    void mark_told() noexcept { told_.store(true, std::memory_order_relaxed); }
    bool told() const noexcept { return told_.load(std::memory_order_relaxed); }

    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

  protected:
    Sink(Kind kind, bool shared, bool counted) noexcept
        : kind_(kind), shared_(shared), counted_(counted) {}
    ~Sink() = default;

    /* The inline stdio stream (see inline_file), read without a lock. */
    std::atomic<FILE *> file_{nullptr};

  private:
    Kind kind_;
    bool shared_;
    bool counted_;
    int refs_ = 1;
    std::atomic<int> error_{0};
    std::atomic<bool> told_{false};
};

/*
 * A file that a stream opened, or C's standard output.  Its stdio buffer
 * is the file's own, 64 KiB, so that a document costs one write to the
 * system per 64 KiB.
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

    /* The path that opened the file, for messages. */
    const std::string &path() const noexcept { return path_; }
    bool is_staged() const noexcept { return static_cast<bool>(staged_); }

    /*
     * Whether path names this file: the same file, or for a staged file
     * its final path (beside.h: names_final).
     */
    bool is(const char *path) const noexcept;

    /* What the file lost, errno's reason now the first unless one was. */
    Loss loss(int now) noexcept;

    /*
     * Flushes and closes the file and frees the sink; returns what was
     * lost.  A staged file is given up instead (closed and removed:
     * nothing of it was promised).
     */
    Loss finish() noexcept;

    /*
     * Puts a staged file in place (beside.h: commit) and frees the sink;
     * a file that lost data or cannot be put in place is removed, and
     * the loss says why.  staged receives what the opener kept.
     */
    Loss commit(Staged &staged) noexcept;

    /*
     * Gives the file up without a word, for a process that ends while
     * another thread is stuck writing to it: what stdio holds of it is
     * dropped, so that the exit does not block on it too.  The sink is
     * left as it is, and never freed.
     */
    void abandon() noexcept;

  protected:
    FileSink(FILE *stream, bool shared) noexcept;
    ~FileSink();

  private:
    /* A sink for a file that just opened, with the file's buffer. */
    static FileSink *adopt(FILE *f, bool shared) noexcept;

    FILE *stream_;
    char *buffer_ = nullptr;
    std::string path_;
    Staged staged_;
};

/*
 * C's standard output.  Never closed: it stays when a stream leaves it.
 * Once Tcl's own standard output channel on the same descriptor was
 * closed (close stdout), the descriptor may belong to the next file a
 * script opens: the sink then takes nothing more inline, and its text
 * goes where the writing interpreter's stdout channel is now (Scope,
 * scopes.h), or nowhere, with EBADF.
 */
class StdoutSink : public FileSink {
  public:
    /* The process's one, made when the package first loads. */
    static StdoutSink &get() noexcept;

    /* Flushes stdio's buffer; what was lost. */
    Loss flush() noexcept;

    /* Whether standard output is a terminal, as it was at the start. */
    bool terminal() const noexcept { return terminal_; }

    /* Whether the descriptor was given up (see above). */
    bool moved() const noexcept { return moved_.load(std::memory_order_acquire); }

    /*
     * Tcl's channel on the descriptor is closing: what stdio holds goes
     * out first (the caller has drained what batches hold), and from now
     * on nothing more is written there.  Returns what the flush lost.
     */
    Loss give_up_descriptor() noexcept;

  private:
    StdoutSink() noexcept;
    bool terminal_;
    std::atomic<bool> moved_{false};
    template <typename> friend class platform::Lasting;
};

/*
 * One more time that the options of a channel may have changed: a
 * fconfigure or chan configure ran.  A sink reads its channel's encoding
 * again before its next write.
 */
void note_configure() noexcept;

/*
 * A Tcl channel of an interpreter: the one kelto::channel or kelto::page
 * named, or the interpreter's stdout.  Before each command's text it
 * makes sure that the interpreter still holds the channel (a script may
 * have closed it, or handed it to another thread or interpreter): a
 * channel it no longer holds is never touched again, and the write fails
 * with EBADF.  One that follows stdout writes to whatever channel is the
 * interpreter's stdout at the time.
 */
class ChannelSink : public Sink {
  public:
    enum class Follow : unsigned char { Channel, Stdout };

    /* A sink on channel, which interp holds. */
    static ChannelSink *make(Tcl_Interp *interp, Tcl_Channel channel,
                             Follow follow) noexcept;

    /* The channel's name, for messages and kelto::channel's result. */
    const std::string &name() const noexcept { return name_; }

    /* Whether the channel is closed, or no longer the interpreter's. */
    bool gone() noexcept { return current() == nullptr; }

    /*
     * Hands text to the channel as puts -nonewline would: 0, or the
     * reason it failed (EBADF when the channel is gone).  plain says that
     * the text is plain (text.h): on a channel whose encoding is UTF-8,
     * such a text is handed over as its bytes, which is what the encoding
     * would make of it, at a fraction of the cost.  Tcl code may run (a
     * reflected channel's handler): the caller holds the sink.
     */
    int write(const char *text, std::size_t length, bool plain) noexcept;

    /* Flushes the channel; what was lost. */
    Loss flush() noexcept;

    /* What the channel lost, for the reason error. */
    Loss loss(int error) noexcept;

    /*
     * Whether the channel refuses text its encoding cannot carry: Tcl 9's
     * strict profile, in an encoding other than UTF-8.
     */
    bool checks_encoding() noexcept;

    /*
     * 0 when the channel's encoding can carry text, else EILSEQ, looked
     * at without writing anything.
     */
    int encodable(const char *text, std::size_t length) noexcept;

  private:
    ChannelSink(Tcl_Interp *interp, Tcl_Channel channel, Follow follow) noexcept;
    ~ChannelSink();
    friend class Sink;

    /* The channel to write to now, or null when it is gone. */
    Tcl_Channel current() noexcept;
    /* Whether the interpreter holds channel under the sink's name. */
    bool held(Tcl_Channel channel) noexcept;
    /* Starts and ends watching channel for its close. */
    void watch(Tcl_Channel channel) noexcept;
    void unwatch(bool ours) noexcept;
    /* Reads the channel's encoding. */
    void learn_encoding(Tcl_Channel channel) noexcept;

    Tcl_Interp *interp_;
    Tcl_Channel channel_ = nullptr;
    struct Watch *watch_ = nullptr;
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

/* A text in Tcl's memory, so that it becomes a result without a copy. */
class CaptureSink : public Sink {
  public:
    static CaptureSink *make() noexcept;

    /* Appends text; false when it cannot hold it (see full). */
    bool put(const char *text, std::size_t length) noexcept;

    /*
     * Room for length bytes at the end of the text, which commit then
     * adds; null when the text cannot grow so far (full is set).
     */
    char *room(std::size_t length) noexcept;
    void commit(std::size_t length) noexcept { length_ += length; }

    /* Set when a write would have made it longer than a Tcl value. */
    bool full() const noexcept { return full_; }

    /* The text as the interpreter's result, handed over without a copy. */
    void take_result(Tcl_Interp *interp) noexcept;

  private:
    CaptureSink() noexcept : Sink(Kind::Capture, false, true) {}
    ~CaptureSink();
    friend class Sink;

    char *data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t room_ = 0;
    bool full_ = false;
};

/*
 * What a shared stream holds once the end of the process has begun.  A
 * command that writes to it writes nothing and fails with ECANCELED,
 * naming what the stream wrote before: a file's path, or standard output.
 */
class RefusingSink : public Sink {
  public:
    /* One that names path ("" for standard output). */
    static RefusingSink *make(const std::string &path) noexcept;

    Loss loss() const noexcept;

  private:
    explicit RefusingSink(std::string path) noexcept
        : Sink(Kind::Refusing, true, false), path_(std::move(path)) {}
    std::string path_;
};

} // namespace kelto::stream

#endif
