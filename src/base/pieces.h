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
#include <cstdint>
#include <cstring>

#include "text.h"

namespace kelto::base {

/*
 * A run of bytes that goes into a result or a stream as it is.  plain
 * says whether it is plain text (text.h), which a stream then writes as
 * it is: true for a literal of the package, which is ASCII, and for a
 * run-time text that measured so; false where that is not known.
 */
struct Piece {
    const char *text;
    std::size_t length;
    bool plain;

    constexpr Piece(const char *t, std::size_t n) noexcept
        : text(t), length(n), plain(false) {}
    /* A literal, measured when the code is compiled. */
    template <std::size_t N>
    // NOLINTNEXTLINE(google-explicit-constructor): pieces read as texts
    constexpr Piece(const char (&t)[N]) noexcept
        : text(t), length(N - 1), plain(true) {}
    /*
     * Explicit, so that a literal always takes the constructor above and
     * a run-time text is measured only where it is written as a Piece.
     */
    explicit Piece(const char *t) noexcept
        : text(t), length(std::strlen(t)), plain(false) {}

    /* A run-time text for a stream: measured, and whether it is plain. */
    static Piece measured(const char *t) noexcept {
        const text::Measured m = text::measure(t);
        return Piece(t, m.length, m.plain);
    }

  private:
    constexpr Piece(const char *t, std::size_t n, bool p) noexcept
        : text(t), length(n), plain(p) {}
};

template <std::size_t N>
constexpr std::size_t piece_length(const char (&)[N]) noexcept {
    return N - 1;
}
inline std::size_t piece_length(const Piece &p) noexcept { return p.length; }

/* Whether a piece is plain text: a literal of the package always is. */
template <std::size_t N>
constexpr bool piece_plain(const char (&)[N]) noexcept {
    return true;
}
inline bool piece_plain(const Piece &p) noexcept { return p.plain; }

template <std::size_t N>
inline char *copy_piece(char *out, const char (&text)[N]) noexcept {
    std::memcpy(out, text, N - 1);
    return out + (N - 1);
}
/*
 * A run-time text of up to 16 bytes (an element name, an attribute list,
 * a word of content) is copied with two moves of the largest size that
 * fits, overlapping in the middle, without a call; an empty one costs a
 * branch.  Longer texts go to memcpy, and so does a text whose length the
 * compiler knows (a tag), which it copies with moves of its own.
 */
[[gnu::always_inline]] inline char *copy_piece(char *out,
                                               const Piece &p) noexcept {
    const std::size_t n = p.length;
    if (__builtin_constant_p(n)) {
        std::memcpy(out, p.text, n);
        return out + n;
    }
    const auto two = [&](auto word) {
        constexpr std::size_t size = sizeof word;
        std::memcpy(&word, p.text, size);
        std::memcpy(out, &word, size);
        std::memcpy(&word, p.text + n - size, size);
        std::memcpy(out + n - size, &word, size);
    };
    if (n > 16) {
        std::memcpy(out, p.text, n);
    } else if (n >= 8) {
        two(std::uint64_t{});
    } else if (n >= 4) {
        two(std::uint32_t{});
    } else if (n != 0) {
        out[0] = p.text[0];
        out[n / 2] = p.text[n / 2];
        out[n - 1] = p.text[n - 1];
    }
    return out + n;
}

} // namespace kelto::base

#endif
