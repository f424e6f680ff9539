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

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KELTO_HAVE_SINGLE_THREADED 1
#endif

#include <tcl.h>

#include "messages.h"
#include "pieces.h"
#include "stdio_lock.h"

namespace kelto::stream {

enum class Slot { Document, Procedure };

/* Whether the slot holds a file rather than the stdout sentinel. */
bool holds_file(Slot slot) noexcept;

/*
 * Puts the sentinel into both slots.  A file that a slot held is flushed
 * and closed first, so that nothing written to it is lost or written late.
 */
void reset_streams() noexcept;

/* Whether the slot holds a file and path names that file. */
bool holds_path(Slot slot, const char *path) noexcept;

struct OpenOutcome {
    bool opened;        /* the slot now holds the new file */
    bool earlier_lost;  /* the file held before failed to flush or close */
    bool held;          /* refused: the other slot holds that file */
};

/* Whether open_stream follows a symbolic link at the path's end. */
enum class Links { Follow, Refuse };

/*
 * Flushes and closes the file the slot holds, then opens path with mode
 * "w+"; on failure the slot holds the sentinel.  When the other slot
 * holds the file that path names, nothing changes and held is set:
 * opening it would empty what the other stream wrote.  With
 * Links::Refuse a path that is a symbolic link does not open.
 */
OpenOutcome open_stream(Slot slot, const char *path,
                        Links links = Links::Follow) noexcept;

/*
 * Flushes and closes the file the slot holds and puts the sentinel back;
 * a slot on the sentinel flushes stdout.  Returns false when something
 * written to the file (or to stdout) was lost.
 */
bool close_stream(Slot slot) noexcept;

/* Flushes stdout; false when something written to it was lost. */
bool flush_stdout() noexcept;

/*
 * Flushes and closes a file of the package's own; true when everything
 * written to it reached it.
 */
bool finish_file(FILE *file) noexcept;

/*
 * Sets up what the package needs of the process, once, whichever
 * interpreter or thread loads it first: a larger stdio buffer for stdout
 * when it is not a terminal, and the exit handler that flushes the
 * package's output before Tcl finalizes its channels.
 */
void start_process() noexcept;

/*
 * Ends the process through Tcl_Exit, so that Tcl's channels are flushed
 * as well as stdio.  Both slots are flushed and closed and stdout is
 * flushed first; when that loses anything, or lost is set, kWriteError
 * goes to stderr and the status becomes 1.
 */
[[noreturn]] void end_process(bool lost) noexcept;

namespace detail {

/*
 * The slots: the file each holds, or null for the stdout sentinel,
 * indexed by Slot.  Process-wide, shared by every interpreter of every
 * thread that loads the package; changed only under the stream lock
 * (stream.cpp).  Visible here so that a writer sees without a call
 * whether a slot is on the sentinel.
 */
extern std::atomic<FILE *> slot_files[2];

/*
 * Takes the stream lock and returns the slot's file; or, when the slot
 * is on the sentinel after all, gives the lock back and returns null.
 */
FILE *lock_slot_file(int slot) noexcept;

/* Gives back the stream lock that lock_slot_file took. */
void unlock_slots() noexcept;

/* Whether the process has had one thread only, so far. */
inline bool single_threaded() noexcept {
#if KELTO_HAVE_SINGLE_THREADED
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

} // namespace detail

/*
 * Holds what the writes of one command to a slot need, so that a
 * command's output is contiguous and each piece costs no locking: for a
 * file the package opened, the stream lock, which also keeps the file
 * open until the command is done; for the stdout sentinel, stdout's stdio
 * lock, since stdout is never closed and may have other writers in the
 * process.
 */
class Writer {
  public:
    explicit Writer(Slot slot) noexcept { begin(slot); }
    /* A file of the caller's own, outside the slots: its stdio lock only. */
    explicit Writer(FILE *file) noexcept : file_(file), held_(Held::Stdio) {
        flockfile(file_);
    }
    ~Writer() {
        if (held_ == Held::Streams) {
            detail::unlock_slots();
        } else if (held_ == Held::Stdio) {
            funlockfile(file_);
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
    enum class Held { Nothing, Streams, Stdio };

    /*
     * Takes the lock that writing to the slot needs (see above) and picks
     * the stream to write.  While the process has a single thread nobody
     * else can touch a slot, so no lock is needed at all (stdio skips its
     * own then too); that keeps a command's cost at one write.
     */
    void begin(Slot slot) noexcept {
        int i = static_cast<int>(slot);
        FILE *file = detail::slot_files[i].load(std::memory_order_relaxed);
        if (detail::single_threaded()) {
            file_ = file != nullptr ? file : stdout;
            held_ = Held::Nothing;
        } else if (file != nullptr &&
                   (file = detail::lock_slot_file(i)) != nullptr) {
            file_ = file;
            held_ = Held::Streams;
        } else {
            flockfile(stdout);
            file_ = stdout;
            held_ = Held::Stdio;
        }
    }

    FILE *file_;
    Held held_;
};

template <std::size_t N>
inline void put_piece(Writer &w, const char (&text)[N]) noexcept {
    w.put(text, N - 1);
}
inline void put_piece(Writer &w, const Piece &p) noexcept {
    if (p.length != 0) {
        w.put(p.text, p.length);
    }
}

/* Longest text that write_pieces gathers on the stack. */
constexpr std::size_t kGatherLimit = 512;

/*
 * Writes the pieces to the slot's stream and returns the command's status
 * (TCL_OK, or TCL_ERROR with kWriteError when the stream is in error).  A
 * short text is gathered and handed to stdio in one call, which costs far
 * less than one call per piece; a long one goes piece by piece, all under
 * the one lock that the Writer holds.
 */
template <typename... P>
int write_pieces(Tcl_Interp *interp, Slot slot, const P &...pieces) noexcept {
    const std::size_t total = (piece_length(pieces) + ...);
    Writer w(slot);
    if (total <= kGatherLimit) {
        char buffer[kGatherLimit];
        char *out = buffer;
        ((out = copy_piece(out, pieces)), ...);
        w.put(buffer, total);
    } else {
        (put_piece(w, pieces), ...);
    }
    return w.status(interp);
}

} // namespace kelto::stream

#endif
