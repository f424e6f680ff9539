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

#include <pthread.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KELTO_HAVE_SINGLE_THREADED 1
#endif

#include <tcl.h>

namespace kelto::stream {

/*
 * The lock of both stream slots.  Every thread of the process shares the
 * slots, so whoever reads a slot's file and writes to it, or gives the
 * slot another file, holds this lock: a file is never closed while a
 * command of another thread is still writing to it.  A write to the
 * stdout sentinel takes stdout's stdio lock instead (see Writer).
 */
extern pthread_mutex_t stream_lock;

namespace detail {

/*
 * The file each slot holds, or null for the stdout sentinel; indexed by
 * Slot.  Changed only under stream_lock.  Atomic so that a writer may
 * see without the lock whether a slot is on the sentinel: stdout is never
 * closed, so a write to it needs no stream_lock.
 */
extern std::atomic<FILE *> slot_files[2];

/*
 * Takes stream_lock and returns the slot's file; or, when the slot is on
 * the sentinel after all, gives the lock back and returns null.
 */
FILE *lock_slot_file(int slot) noexcept;

/* Whether the process has had one thread only, so far. */
inline bool single_threaded() noexcept {
#if KELTO_HAVE_SINGLE_THREADED
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

} // namespace detail

/* Holds stream_lock for its lifetime. */
class Guard {
  public:
    Guard() noexcept { pthread_mutex_lock(&stream_lock); }
    ~Guard() { pthread_mutex_unlock(&stream_lock); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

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
};

/*
 * Flushes and closes the file the slot holds, and the file the other slot
 * holds when path names it too, then opens path with mode "w+".  On
 * failure the slot holds the sentinel.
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
 * Holds what the writes of one command to a slot need, so that a
 * command's output is contiguous and each piece costs no locking: for a
 * file the package opened, stream_lock, which also keeps the file open
 * until the command is done (such a file is touched only under
 * stream_lock); for the stdout sentinel, stdout's stdio lock, since
 * stdout is never closed and may have other writers in the process.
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
            pthread_mutex_unlock(&stream_lock);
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

/* A run of bytes that goes into a result or a stream as it is. */
struct Piece {
    const char *text;
    std::size_t length;

    constexpr Piece(const char *t, std::size_t n) noexcept
        : text(t), length(n) {}
    /* A literal, measured when the code is compiled. */
    template <std::size_t N>
    // NOLINTNEXTLINE(google-explicit-constructor): pieces read as texts
    constexpr Piece(const char (&t)[N]) noexcept : text(t), length(N - 1) {}
    /*
     * Explicit, so that a literal always takes the constructor above and
     * a run-time text is measured only where it is written as a Piece.
     */
    explicit Piece(const char *t) noexcept : text(t), length(std::strlen(t)) {}
};

/*
 * The length of a piece and its copy into a buffer.  A literal's length
 * is known when the code is compiled, so its copy is a move or two, not a
 * call.  A run-time text is passed as a Piece, measured once.
 */
template <std::size_t N>
constexpr std::size_t piece_length(const char (&)[N]) noexcept {
    return N - 1;
}
inline std::size_t piece_length(const Piece &p) noexcept { return p.length; }

template <std::size_t N>
constexpr const char *piece_text(const char (&text)[N]) noexcept {
    return text;
}
inline const char *piece_text(const Piece &p) noexcept { return p.text; }

template <std::size_t N>
inline char *copy_piece(char *out, const char (&text)[N]) noexcept {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}
inline char *copy_piece(char *out, const Piece &p) noexcept {
    std::memcpy(out, p.text, p.length);
    return out + p.length;
}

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

/*
 * Ends the process through Tcl_Exit, so that Tcl's channels are flushed
 * as well as stdio.  Both slots are flushed and closed first; when that
 * loses anything, kWriteError goes to stderr and the status becomes 1.
 */
[[noreturn]] void end_process(bool lost) noexcept;

} // namespace kelto::stream

#endif
