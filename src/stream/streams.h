/*
 * streams.h --
 *
 *     A set of streams: the document stream and the procedure stream,
 *     each writing a file that the set opened and holds, or the set's
 *     standard output (a sink, sink.h).  There is one type of it, and one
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
 *     a batch of its own (see below), each record naming its sink: threads
 *     that write together do not wait for each other per command.
 *     Whoever changes what a shared stream writes takes the change lock;
 *     a change that lets a file go first hands every thread's batch on,
 *     so that the file gets the text of every command that ended before.
 *     The other instances belong to their interpreter's thread and take
 *     no lock.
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

/* The two streams of a set: the document's, and the procedure script's. */
enum class Slot { Document, Procedure };

/* What Streams::open and Streams::open_staged did. */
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
     * A set whose streams both write out, its standard output, which it
     * holds.  shared: the process's set (see above).
     */
    Streams(Sink *out, bool shared) noexcept;
    /* Releases out; the set's files were finished before (finish). */
    ~Streams();
    Streams(const Streams &) = delete;
    Streams &operator=(const Streams &) = delete;

    /*
     * What the stream writes to now: its file, standard output, or once
     * the end of the process has begun a refusing sink.  Read without a
     * lock: a shared file may go at any moment, but while the caller holds
     * its batch's lock with no change under way (end_command), or the
     * change lock.
     */
    Sink *sink(Slot slot) const noexcept {
        return current_[index(slot)].load(std::memory_order_acquire);
    }

    /* The set's standard output. */
    Sink *out() const noexcept { return out_; }

    /*
     * Gives the set another standard output, which it holds; the streams
     * that wrote the one before write the new one, and the one before is
     * released.  For a frame's set: no lock is taken.
     */
    void set_out(Sink *out) noexcept;

    /* Whether this is the process's set (see above). */
    bool shared() const noexcept { return shared_; }

    /*
     * Whether the stream writes a file rather than standard output (under
     * the change lock, for the process's set).
     */
    bool holds_file(Slot slot) noexcept;

    /* Whether the stream writes a file and path names it (FileSink::is). */
    bool holds_path(Slot slot, const char *path) noexcept;

    /*
     * Streams::open --
     *
     *     Flushes and closes the file the stream writes, then opens path
     *     with mode "w+"; on failure the stream writes standard output.
     *     When the other stream writes the file that path names, the open
     *     is refused: opening it would empty what that stream wrote.
     *
     * Results:
     *     Whether the file opened, or why not: refused, or error (errno;
     *     ECANCELED once the end of the process has begun, when nothing
     *     changes either); and what the file before lost in its flush or
     *     close.
     *
     * Side effects:
     *     For the process's set, takes the change lock, and hands every
     *     thread's batch on before the file before is closed.
     */
    OpenOutcome open(Slot slot, const char *path, Links links) noexcept;

    /*
     * Streams::open_staged --
     *
     *     As open, for a file written beside its final path (beside.h),
     *     which commit_staged puts in place; wherever a file would be
     *     closed otherwise, a staged one is discarded.  Refused when the
     *     other stream writes the file at the final path.
     *
     * Results:
     *     As open's; error is the reason that create_staged gave.
     *
     * Side effects:
     *     As open's.
     */
    OpenOutcome open_staged(Slot slot, Staged staged, const TempKind &kind,
                            Links links) noexcept;

    /*
     * Streams::commit_staged --
     *
     *     Puts the stream's staged file in place (FileSink::commit), and
     *     the stream writes standard output again.  A stream that writes
     *     no staged file is left alone.
     *
     * Results:
     *     staged set when there was one; then what was lost, saying why
     *     the file is not in place, and what its opener kept.
     *
     * Side effects:
     *     As open's.
     */
    Commit commit_staged(Slot slot) noexcept;

    /*
     * Streams::close --
     *
     *     Flushes and closes the file the stream writes (a staged one is
     *     discarded); it writes standard output from then on.  A stream on
     *     standard output flushes that (flush_out).
     *
     * Results:
     *     What was lost; the refusal once the end of the process has
     *     begun.
     *
     * Side effects:
     *     As open's.
     */
    Loss close(Slot slot) noexcept;

    /*
     * Flushes standard output; what was lost.  C's standard output gets
     * every thread's batch first, under the write lock; a capture has
     * nothing to flush.
     */
    Loss flush_out() noexcept;

    /*
     * Streams::finish --
     *
     *     Closes both files, for a set that ends (staged ones are
     *     discarded): both streams write standard output.  Once the end
     *     of the process has begun, does nothing.
     *
     * Results:
     *     The first of what the two files lost.
     *
     * Side effects:
     *     As open's.
     */
    Loss finish() noexcept;

    /*
     * Streams::refuse --
     *
     *     The first half of the end of the process for the process's set
     *     (end_shared): from now on both streams refuse every write
     *     (RefusingSink, naming what each wrote), and open, close and
     *     finish change nothing.  The files are left to end_files.  Once
     *     only.
     *
     * Results:
     *     None.
     *
     * Side effects:
     *     Makes two refusing sinks, never freed.
     */
    void refuse() noexcept;

    /*
     * Streams::end_files --
     *
     *     The second half, after refuse: closes both files
     *     (FileSink::finish), or, when stuck (a stuck thread holds what
     *     writing needs), abandons them (FileSink::abandon): what they
     *     buffered is lost, and a staged file's temporary stays behind for
     *     a later run to remove (remove_stale).
     *
     * Results:
     *     The first of what was lost; EIO for an abandoned file.
     *
     * Side effects:
     *     The set has no files from now on.
     */
    Loss end_files(bool stuck) noexcept;

  private:
    /* The slot's place in files_ and current_. */
    static int index(Slot slot) noexcept { return static_cast<int>(slot); }

    /* The file the stream writes, null on standard output. */
    FileSink *file(Slot slot) const noexcept {
        return files_[index(slot)].load(std::memory_order_acquire);
    }

    /* The stream writes file, or standard output for null. */
    void set_file(Slot slot, FileSink *file) noexcept;

    /*
     * Finishes the stream's file, if any (FileSink::finish), and the
     * stream writes standard output; what was lost.  The caller handed
     * the batches on first.
     */
    Loss close_file(Slot slot) noexcept;

    /*
     * Changed under the change lock; atomic all the same, since the end of
     * the process reads them without it when a thread is stuck holding it:
     * a file is made before it is published here (release), and whoever
     * finds it here sees it made (acquire).
     */
    std::atomic<FileSink *> files_[2] = {nullptr, nullptr};
    /*
     * The files that end_files abandoned, never freed: the stuck thread
     * may still be in a call on them.  Written only, so that they stay
     * reachable rather than leaked.
     */
    FileSink *given_up_[2] = {nullptr, nullptr};
    Sink *out_; /* the set's standard output, which it holds */
    /*
     * What each stream writes to: its file, out_, or after refuse a
     * refusing sink; read without a lock.
     */
    std::atomic<Sink *> current_[2];
    bool shared_;                    /* the process's set */
    std::atomic<bool> ended_{false}; /* set by refuse */

};

namespace detail {
/* The process's streams, made when the library loads, never destroyed. */
extern platform::Lasting<Streams> process;
} // namespace detail

/* The process's streams. */
inline Streams &process_streams() noexcept { return *detail::process; }

/*
 * Writing a shared sink while the process has more than one thread.  A
 * command's text is gathered in the thread's command buffer, without a
 * lock; at the command's end it goes into the thread's batch as one
 * record, for the sink that its stream writes then, with a number from
 * one process-wide sequence.  A batch that is full, a change that lets a
 * file go, a flush of C's standard output (after every command when it
 * is a terminal), a closing stdout channel, the end of a thread and the
 * end of the process hand every thread's records to their sinks in the
 * order of their numbers (drain_all), under the write lock: each
 * command's text reaches its sink whole, in the order in which the
 * commands ended, across threads too.  A command too long for a batch is
 * written whole, holding everything (begin_exclusive).
 */

/*
 * Room for length more bytes in the calling thread's command buffer, or
 * null when the command would then be longer than a batch takes, or the
 * buffer cannot grow.  The buffer is the thread's, freed at its end
 * (drain_thread), which is watched from its first growth on.
 */
char *command_room(std::size_t length) noexcept;
/* Adds length bytes written at command_room to the command. */
void command_commit(std::size_t length) noexcept;

/*
 * end_command --
 *
 *     Ends the calling thread's command on a shared sink: its text goes
 *     into the thread's batch as one record, for the sink that the stream
 *     writes now.  When the batch is full, every thread's records are
 *     handed on first; on a terminal, C's standard output gets them all,
 *     flushed, after the record.
 *
 * Results:
 *     What the sink has lost, if anything, looked at under the batch's
 *     lock, while the sink is sure to be there (a change or the end of the
 *     process may free it once the record is in); or, once the end of the
 *     process has begun, the refusal, and the text is dropped.
 *
 * Side effects:
 *     A loss of the sink marks it told.  The command buffer is empty
 *     again.
 */
Loss end_command(Streams &streams, Slot slot) noexcept;

/*
 * begin_exclusive --
 *
 *     For a command too long for a batch: takes the change lock (waiting
 *     out any change), the write lock and every batch's lock, hands every
 *     record on, and writes the command buffer to the sink that the
 *     stream writes now; the caller writes the rest with write_exclusive
 *     and calls end_exclusive.
 *
 * Results:
 *     That sink; or, once the end of the process has begun, null with
 *     refused set to the sink that the stream writes, and everything let
 *     go again.
 *
 * Side effects:
 *     Until end_exclusive, the writers of other threads wait at the end
 *     of their commands, and the calling thread is the one that the end
 *     of the process interrupts when stuck.  The command buffer is empty
 *     again.
 */
Sink *begin_exclusive(Streams &streams, Slot slot, Sink *&refused) noexcept;
/* Lets go of what begin_exclusive took. */
void end_exclusive() noexcept;

/*
 * Writes bytes that leave as they are to the sink, between those two; a
 * failure becomes the sink's first error.
 */
void write_exclusive(Sink *sink, const char *data, std::size_t length) noexcept;

/*
 * drain_thread --
 *
 *     For a thread that ends: every thread's records are handed on, and
 *     the calling thread's batch and command buffer are freed.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     Takes the write lock, waiting for it as long as it takes.
 */
void drain_thread() noexcept;

/*
 * end_shared --
 *
 *     The end of the process for the shared streams: the process's set
 *     refuses every write from now on (Streams::refuse), every thread's
 *     batch is handed on, the set's files are closed (Streams::end_files)
 *     and C's standard output is flushed.  Each lock is waited for until
 *     the deadline at most.  One not had by then means a stuck thread:
 *     its call on a file is interrupted where the system needs that
 *     (platform::interrupt_io), and the files and C's standard output are
 *     abandoned.
 *
 * Results:
 *     The first of what was lost; EIO for what was abandoned.
 *
 * Side effects:
 *     Writers that waited, and every later command on a shared sink, get
 *     the refusal.
 */
Loss end_shared(platform::Deadline deadline) noexcept;

/*
 * give_up_stdout --
 *
 *     Tcl's channel on C's standard output is closing (close stdout):
 *     every thread's records and then what stdio buffered go out now,
 *     before the descriptor can be another file's, and C's standard
 *     output gives up its descriptor (StdoutSink::give_up_descriptor).
 *
 * Results:
 *     What was lost.
 *
 * Side effects:
 *     Takes the write lock.
 */
Loss give_up_stdout() noexcept;

} // namespace kelto::stream

#endif
