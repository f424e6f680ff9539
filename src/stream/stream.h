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
#include <string>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/pieces.h"
#include "../platform/files.h"
#include "../platform/stdio.h"

namespace kelto::stream {

using base::Piece;
using platform::Links;

enum class Slot { Document, Procedure };

/*
 * What a flush or close lost, if anything: the system's reason (an errno
 * value, 0 when none is known) and the file (empty for standard output).
 */
struct Loss {
    bool lost = false;
    int error = 0;
    std::string path;

    explicit operator bool() const noexcept { return lost; }
    /* Keeps the first loss. */
    void add(Loss other) noexcept {
        if (!lost && other.lost) {
            *this = std::move(other);
        }
    }
};

/* TCL_ERROR with kWriteError for the loss, its reason and its file. */
int report(Tcl_Interp *interp, const Loss &loss) noexcept;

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
    bool opened;  /* the slot now holds the new file */
    bool held;    /* refused: the other slot holds that file */
    int error;    /* why the file did not open (errno) */
    Loss earlier; /* what the file held before lost in its flush or close */
};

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
 * a slot on the sentinel flushes stdout.  Returns what was lost.
 */
Loss close_stream(Slot slot) noexcept;

/* Flushes stdout; returns what was lost. */
Loss flush_stdout() noexcept;

/*
 * Flushes and closes a file of the package's own; 0 when everything
 * written to it reached it, else the system's reason (EIO when none).
 */
int finish_file(FILE *file) noexcept;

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

/*
 * TCL_ERROR with kWriteError for a stream found in error after a write:
 * the slot's file, or standard output for -1.  The reason is the one
 * first seen on that stream.
 */
int failed_write(Tcl_Interp *interp, int slot) noexcept;

/* The loss of a stream found in error, as failed_write reports it. */
Loss lost_write(int slot) noexcept;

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
    explicit Writer(FILE *file) noexcept
        : file_(file), held_(Held::Stdio), slot_(-1) {
        platform::lock(file_);
    }
    ~Writer() {
        if (held_ == Held::Streams) {
            detail::unlock_slots();
        } else if (held_ == Held::Stdio) {
            platform::unlock(file_);
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void put(const char *text, std::size_t length) noexcept {
        platform::write_unlocked(text, length, file_);
    }
    void put(const char *text) noexcept { put(text, std::strlen(text)); }
    void put(char c) noexcept { platform::put_unlocked(c, file_); }

    /* TCL_OK, or TCL_ERROR with kWriteError when the stream is in error. */
    int status(Tcl_Interp *interp) const noexcept {
        return platform::error_unlocked(file_)
                   ? detail::failed_write(interp, slot_)
                   : TCL_OK;
    }

    /* What the stream has lost, for a caller that reports it later. */
    Loss loss() const noexcept {
        return platform::error_unlocked(file_) ? detail::lost_write(slot_)
                                               : Loss();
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
        if (platform::single_threaded()) {
            file_ = file != nullptr ? file : stdout;
            held_ = Held::Nothing;
            slot_ = file != nullptr ? i : -1;
        } else if (file != nullptr &&
                   (file = detail::lock_slot_file(i)) != nullptr) {
            file_ = file;
            held_ = Held::Streams;
            slot_ = i;
        } else {
            platform::lock(stdout);
            file_ = stdout;
            held_ = Held::Stdio;
            slot_ = -1;
        }
    }

    FILE *file_;
    Held held_;
    int slot_; /* the slot whose file file_ is, or -1 */
};

template <std::size_t N>
inline void put_piece(Writer &w, const char (&text)[N]) noexcept {
    if constexpr (N > 1) {
        w.put(text, N - 1);
    }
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
    const std::size_t total = (base::piece_length(pieces) + ...);
    Writer w(slot);
    if (total <= kGatherLimit) {
        char buffer[kGatherLimit];
        char *out = buffer;
        ((out = base::copy_piece(out, pieces)), ...);
        w.put(buffer, total);
    } else {
        (put_piece(w, pieces), ...);
    }
    return w.status(interp);
}

/*
 * For a command whose output is made as it is written, too long to
 * gather first: calls write with a Writer on the slot's stream, so that
 * everything it puts goes out under the one lock the Writer holds, and
 * returns the command's status as write_pieces does.
 */
template <typename F>
int write_with(Tcl_Interp *interp, Slot slot, F &&write) noexcept {
    Writer w(slot);
    write(w);
    return w.status(interp);
}

/*
 * Writes the one argument of a command between two fixed texts to the
 * document stream; a command called without it writes nothing.  The
 * argument count has been checked against the command's limit.
 */
template <std::size_t B, std::size_t A>
inline int write_between(Tcl_Interp *interp, int argc, const char *argv[],
                         const char (&before)[B],
                         const char (&after)[A]) noexcept {
    if (argc < 2) {
        return TCL_OK;
    }
    return write_pieces(interp, Slot::Document, before, Piece(argv[1]),
                        after);
}

} // namespace kelto::stream

#endif
