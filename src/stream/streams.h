/*
 * streams.h --
 *
 *     A set of streams: the document stream and the procedure stream,
 *     each writing a file that the set opened or the set's standard
 *     output (a sink, sink.h).  There is one type of it, and one
 *     implementation of each thing a set does.  Its instances:
 *
 *     - the process's streams, shared by every interpreter that has no
 *       streams of its own, whose standard output is C's;
 *     - the frames of an interpreter (scopes.h): the streams it got from
 *       kelto::channel or from its stdout, a kelto::capture, a
 *       kelto::page, a server's request.
 *
 *     The process's set is written by the interpreters of every thread,
 *     and C's standard output by every frame that writes it.  While the
 *     process has one thread, a command writes to its file at once,
 *     through stdio.  With more, each thread gathers its commands' text in
 *     a batch of its own (see below): threads that write together do not
 *     wait for each other per command.  Whoever changes what a shared
 *     stream writes takes the change lock and first hands every thread's
 *     batch on, so that no text of a command that ended before the change
 *     goes anywhere else.  The other instances belong to their
 *     interpreter's thread and take no lock.
 */

#ifndef KELTO_STREAM_STREAMS_H
#define KELTO_STREAM_STREAMS_H

#include <atomic>
#include <cstddef>

#include "../platform/files.h"
#include "../platform/threads.h"
#include "beside.h"
#include "sink.h"

namespace kelto::stream {

using platform::Links;

enum class Slot { Document, Procedure };

struct OpenOutcome {
    bool opened;  /* the stream now writes the new file */
    bool refused; /* the other stream writes that file: nothing changed */
    int error;    /* why the file did not open (errno) */
    Loss earlier; /* what the file before lost in its flush or close */
};

/* What Streams::commit_staged did. */
struct Commit {
    bool staged = false; /* the stream wrote a staged file */
    Loss loss;           /* why it is not in place, when it is not */
    Staged kept;         /* what its opener kept with it */
};

class Streams {
  public:
    /*
     * A set whose streams both write out, its standard output.  shared:
     * the process's set (see above).  The set holds out.
     */
    Streams(Sink *out, bool shared) noexcept;
    ~Streams();
    Streams(const Streams &) = delete;
    Streams &operator=(const Streams &) = delete;

    /* What the stream writes to now: its file, or standard output. */
    Sink *sink(Slot slot) const noexcept {
        return current_[index(slot)].load(std::memory_order_acquire);
    }

    /* The set's standard output. */
    Sink *out() const noexcept { return out_; }

    /*
     * Gives the set another standard output, which it holds; the streams
     * that wrote the one before write the new one.  The one before is let
     * go (Sink::release).
     */
    void set_out(Sink *out) noexcept;

    bool shared() const noexcept { return shared_; }

    /* Whether the stream writes a file rather than standard output. */
    bool holds_file(Slot slot) noexcept;

    /* Whether the stream writes a file and path names it (FileSink::is). */
    bool holds_path(Slot slot, const char *path) noexcept;

    /*
     * Flushes and closes the file the stream writes, then opens path with
     * mode "w+"; on failure the stream writes standard output.  When the
     * other stream writes the file that path names, nothing changes and
     * refused is set: opening it would empty what that stream wrote.
     */
    OpenOutcome open(Slot slot, const char *path, Links links) noexcept;

    /*
     * The same for a file written beside its final path (beside.h), which
     * commit_staged puts in place; given up (removed) wherever a file
     * would be closed otherwise.  Refused when the other stream writes
     * the file at the final path.
     */
    OpenOutcome open_staged(Slot slot, Staged staged, const TempKind &kind,
                            Links links) noexcept;

    /*
     * Puts the stream's staged file in place, and the stream writes
     * standard output again.  A stream without one is left alone.
     */
    Commit commit_staged(Slot slot) noexcept;

    /*
     * Flushes and closes the file the stream writes; it writes standard
     * output from then on.  A stream on standard output flushes that.
     * Returns what was lost.
     */
    Loss close(Slot slot) noexcept;

    /* Flushes standard output; what was lost. */
    Loss flush_out() noexcept;

    /*
     * Closes both files, for a set that ends: both streams write standard
     * output.  Returns what was lost.
     */
    Loss finish() noexcept;

    /*
     * The end of the process for the process's streams (end_shared).
     * refuse: both streams refuse every write from now on (RefusingSink),
     * naming what they wrote; their files are left to end_files, which
     * closes them, or, when stuck (another thread holds what writing
     * needs), gives them up (FileSink::abandon): they count as lost.
     * Returns what was lost.
     */
    void refuse() noexcept;
    Loss end_files(bool stuck) noexcept;

  private:
    static int index(Slot slot) noexcept { return static_cast<int>(slot); }

    /* The file the stream writes, null on standard output. */
    FileSink *file(Slot slot) const noexcept {
        return files_[index(slot)].load(std::memory_order_acquire);
    }

    /* The stream writes file, or standard output for null. */
    void set_file(Slot slot, FileSink *file) noexcept;

    /* Closes the stream's file, if any; it writes standard output. */
    Loss close_file(Slot slot) noexcept;

    /*
     * Changed under the change lock; atomic all the same, since the end of
     * the process reads them without it when a thread is stuck holding it:
     * a file is made before it is published here (release), and whoever
     * finds it here sees it made (acquire).
     */
    std::atomic<FileSink *> files_[2] = {nullptr, nullptr};
    /* The files that the end gave up while a thread was stuck. */
    FileSink *given_up_[2] = {nullptr, nullptr};
    Sink *out_;
    /* What each stream writes to: files_ or out_, read without a lock. */
    std::atomic<Sink *> current_[2];
    bool shared_;
    std::atomic<bool> ended_{false};

};

namespace detail {
/* The process's streams, made when the library loads. */
extern platform::Lasting<Streams> process;
} // namespace detail

/* The process's streams. */
inline Streams &process_streams() noexcept { return *detail::process; }

/*
 * Writing a shared sink while the process has more than one thread.  A
 * command's text is gathered in the thread's command buffer, without a
 * lock; at the command's end it goes into the thread's batch as one
 * record, for the sink that its stream writes then, with a number from
 * one process-wide sequence.  A batch that is full, a sink that goes, a
 * flush and the end of a thread hand every thread's records to their
 * sinks in the order of their numbers (drain_all), under the write lock:
 * each command's text reaches its sink whole, in the order in which the
 * commands ended, across threads too.  A command too long for a batch is
 * written whole, holding everything (begin_exclusive).
 */

/*
 * Room for length more bytes in the calling thread's command buffer, or
 * null when the command would then be longer than a batch holds.
 */
char *command_room(std::size_t length) noexcept;
void command_commit(std::size_t length) noexcept;

/*
 * Ends the command: its text goes into the thread's batch as a record for
 * the sink that the stream writes now.  Returns what the sink has lost,
 * if anything, looked at while the sink is sure to be there (the end of
 * the process may free it as soon as the record is in); or, when the
 * stream refuses (the end of the process has begun), the refusal, and
 * the text is dropped.  A loss is marked told.
 */
Loss end_command(Streams &streams, Slot slot) noexcept;

/*
 * For a command too long for a batch: waits out any change, takes the
 * write lock and every batch, hands every record to its sink, and
 * returns the sink that the stream writes now with the command buffer
 * written to it; the caller writes the rest with write_exclusive and
 * calls end_exclusive.  Null when the sink refuses (refused set).
 */
Sink *begin_exclusive(Streams &streams, Slot slot, Sink *&refused) noexcept;
void end_exclusive() noexcept;

/* Writes bytes that leave as they are to the sink, between those two. */
void write_exclusive(Sink *sink, const char *data, std::size_t length) noexcept;

/* The thread's batch and buffers go, for a thread that ends. */
void drain_thread() noexcept;

/*
 * The end of the process: every thread's batch goes out, the process's
 * streams end (Streams::end) and C's standard output is flushed, each
 * waited for until the deadline at most; what could not be had by then
 * is given up and counts as lost.  From then on a command that writes
 * to a shared sink refuses.  Returns what was lost.
 */
Loss end_shared(platform::Deadline deadline) noexcept;

/*
 * Tcl's channel on C's standard output is closing (close stdout): what
 * every thread's batch and stdio hold for it goes out now, before the
 * descriptor can be another file's (StdoutSink::give_up_descriptor).
 * Returns what was lost.
 */
Loss give_up_stdout() noexcept;

} // namespace kelto::stream

#endif
