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

#include <tcl.h>

namespace kelto::stream {

enum class Slot { Document, Procedure };

/* The stream a write to the slot goes to: its file, or stdout. */
FILE *target(Slot slot) noexcept;

/* Whether the slot holds a file rather than the stdout sentinel. */
bool holds_file(Slot slot) noexcept;

/*
 * Puts the sentinel into both slots.  A file that a slot held is flushed
 * and closed first, so that nothing written to it is lost or written late.
 */
void reset_streams() noexcept;

/* Whether path names the file that stream writes. */
bool is_same_file(FILE *stream, const char *path) noexcept;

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
 * Holds the stdio lock of one stream for the writes of one command, so
 * that a command's output is contiguous and each piece costs no locking.
 */
class Writer {
  public:
    explicit Writer(Slot slot) noexcept : file_(target(slot)) {
        flockfile(file_);
    }
    explicit Writer(FILE *file) noexcept : file_(file) { flockfile(file_); }
    ~Writer() { funlockfile(file_); }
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
    FILE *file_;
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
 * less than one call per piece; a long one is written in one call when it
 * is a single piece, and otherwise piece by piece under one lock.
 */
template <typename... P>
int write_pieces(Tcl_Interp *interp, Slot slot, const P &...pieces) noexcept {
    const std::size_t total = (piece_length(pieces) + ...);
    FILE *file = target(slot);
    if (total <= kGatherLimit) {
        char buffer[kGatherLimit];
        char *out = buffer;
        ((out = copy_piece(out, pieces)), ...);
        fwrite(buffer, 1, total, file);
        return ferror(file) ? write_error(interp) : TCL_OK;
    }
    /* A long text alone, as quote writes, needs no lock of its own. */
    const std::size_t parts = ((piece_length(pieces) != 0 ? 1 : 0) + ...);
    if (parts == 1) {
        const char *text = nullptr;
        ((text = piece_length(pieces) != 0 ? piece_text(pieces) : text), ...);
        fwrite(text, 1, total, file);
        return ferror(file) ? write_error(interp) : TCL_OK;
    }
    Writer w(file);
    (put_piece(w, pieces), ...);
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
