/*
 * stream.h --
 *
 *     The two process-wide output streams, the document stream and the
 *     procedure stream, and what the other subsystems may do with them.
 *     A stream holds a file that the package opened, or standard output
 *     (the sentinel, never closed).  Writes go straight to C stdio; the
 *     package keeps no buffer of its own and never flushes after a command.
 */

#ifndef KELTO_STREAM_STREAM_H
#define KELTO_STREAM_STREAM_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include <tcl.h>

namespace kelto::stream {

/*
 * The lock of both stream slots.  Every thread of the process shares the
 * slots, so whoever reads a slot's file and writes to it, or gives the
 * slot another file, holds this lock: a file is never closed while a
 * command of another thread is still writing to it.
 */
extern pthread_mutex_t stream_lock;

/* Holds stream_lock for its lifetime. */
class Guard {
  public:
    Guard() noexcept { pthread_mutex_lock(&stream_lock); }
    ~Guard() { pthread_mutex_unlock(&stream_lock); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

enum class Slot { Document, Procedure };

/*
 * The stream a write to the slot goes to: its file, or stdout.  Valid
 * only while the caller holds stream_lock (a Guard or a Writer).
 */
FILE *target(Slot slot) noexcept;

/* Whether the slot holds a file rather than the stdout sentinel. */
bool holds_file(Slot slot) noexcept;

/*
 * Puts the sentinel into both slots.  A file that a slot held is flushed
 * and closed first, so that nothing written to it is lost or written late.
 */
void reset_streams() noexcept;

struct OpenOutcome {
    bool opened;        /* the slot now holds the new file */
    bool earlier_lost;  /* the file held before failed to flush or close */
};

/*
 * Flushes and closes the file the slot holds, then opens path with mode
 * "w+".  On failure the slot holds the sentinel.
 */
OpenOutcome open_stream(Slot slot, const char *path) noexcept;

/*
 * Flushes and closes the file the slot holds and puts the sentinel back.
 * Returns false when the file (or stdout, for a slot on the sentinel) is
 * in error, that is, when something written to it was lost.
 */
bool close_stream(Slot slot) noexcept;

/* The result text of every failed write, flush or close. */
extern const char kWriteError[];

/* Sets kWriteError as the result and returns TCL_ERROR. */
int write_error(Tcl_Interp *interp) noexcept;

/*
 * Holds stream_lock and the stdio lock of one stream for the writes of
 * one command, so that a command's output is contiguous, its file stays
 * open until it is done, and each piece costs no locking.
 */
class Writer {
  public:
    explicit Writer(Slot slot) noexcept
        : locked_(lock_streams()), file_(target(slot)) {
        flockfile(file_);
    }
    /* A file of the caller's own, outside the slots: stream_lock not taken. */
    explicit Writer(FILE *file) noexcept : locked_(false), file_(file) {
        flockfile(file_);
    }
    ~Writer() {
        funlockfile(file_);
        if (locked_) {
            pthread_mutex_unlock(&stream_lock);
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void put(const char *text, std::size_t length) noexcept {
        fwrite_unlocked(text, 1, length, file_);
    }
    void put(const char *text) noexcept { put(text, std::strlen(text)); }
    void put(char c) noexcept { putc_unlocked(c, file_); }

    /* TCL_OK, or TCL_ERROR with kWriteError when the stream is in error. */
    int status(Tcl_Interp *interp) const noexcept {
        return ferror_unlocked(file_) ? write_error(interp) : TCL_OK;
    }

  private:
    static bool lock_streams() noexcept {
        pthread_mutex_lock(&stream_lock);
        return true;
    }

    bool locked_;  /* declared first: the lock is taken before target() */
    FILE *file_;
};

/*
 * Ends the process through Tcl_Exit, so that Tcl's channels are flushed
 * as well as stdio.  Both slots are flushed and closed first; when that
 * loses anything, kWriteError goes to stderr and the status becomes 1.
 */
[[noreturn]] void end_process(bool lost) noexcept;

} // namespace kelto::stream

#endif
