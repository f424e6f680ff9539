/*
 * pieces.h --
 *
 *     Text pieces: the runs of bytes that a command's output or result is
 *     put together from.  A literal's length is known when the code is
 *     compiled, so its copy is a move or two, not a call; a run-time text
 *     is measured once, where it is written as a Piece.
 */

#ifndef KELTO_BASE_PIECES_H
#define KELTO_BASE_PIECES_H

#include <cstddef>
#include <cstring>

namespace kelto::base {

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

template <std::size_t N>
constexpr std::size_t piece_length(const char (&)[N]) noexcept {
    return N - 1;
}
inline std::size_t piece_length(const Piece &p) noexcept { return p.length; }

template <std::size_t N>
inline char *copy_piece(char *out, const char (&text)[N]) noexcept {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}
inline char *copy_piece(char *out, const Piece &p) noexcept {
    std::memcpy(out, p.text, p.length);
    return out + p.length;
}

} // namespace kelto::base

#endif
