/*
 * utf8.h --
 *
 *     The one reader of Tcl's internal form of a string, for every place
 *     in the package that takes a character apart: UTF-8, with U+0000 as
 *     the two bytes C0 80 and, in Tcl 8, a character beyond U+FFFF as a
 *     pair of surrogates of three bytes each (Tcl 9 holds it in four
 *     bytes; both are read).  A byte that begins no well-formed sequence
 *     (a stray continuation byte, a lead byte without its followers, an
 *     overlong form, a four-byte form beyond U+10FFFF) is, as Tcl reads
 *     it, a character of its own, the character of its value.  (Tcl 9
 *     reads a stray byte 80 to 9F as the character code page 1252 gives
 *     it; no string a Tcl 9 script makes holds one.)
 *
 *     Header-only and inline: the escaping loops look at a few lead bytes
 *     only, and take the same parts (is_continuation, decode3, the
 *     surrogate and NUL tests) that read() is made of, at no cost of a
 *     call.  Touches no Tcl.
 */

#ifndef KELTO_BASE_UTF8_H
#define KELTO_BASE_UTF8_H

#include <cstddef>
#include <cstdint>

namespace kelto::base::utf8 {

/* Whether b is a continuation byte, 10xxxxxx. */
constexpr bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

/* The code point of the two-byte sequence at p. */
inline std::uint32_t decode2(const unsigned char *p) noexcept {
    return (std::uint32_t(p[0] & 0x1F) << 6) | std::uint32_t(p[1] & 0x3F);
}

/* The code point of the three-byte sequence at p. */
inline std::uint32_t decode3(const unsigned char *p) noexcept {
    return (std::uint32_t(p[0] & 0x0F) << 12) |
           (std::uint32_t(p[1] & 0x3F) << 6) | std::uint32_t(p[2] & 0x3F);
}

/* The code point of the four-byte sequence at p. */
inline std::uint32_t decode4(const unsigned char *p) noexcept {
    return (std::uint32_t(p[0] & 0x07) << 18) |
           (std::uint32_t(p[1] & 0x3F) << 12) |
           (std::uint32_t(p[2] & 0x3F) << 6) | std::uint32_t(p[3] & 0x3F);
}

/* Whether p, before end, begins Tcl's NUL: C0 80. */
inline bool is_tcl_nul(const unsigned char *p,
                       const unsigned char *end) noexcept {
    return end - p >= 2 && p[0] == 0xC0 && p[1] == 0x80;
}

/* Whether p, before end, begins the three bytes of U+D800 to U+DBFF. */
inline bool is_high_surrogate(const unsigned char *p,
                              const unsigned char *end) noexcept {
    return end - p >= 3 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xAF &&
           is_continuation(p[2]);
}

/* Whether p, before end, begins the three bytes of U+DC00 to U+DFFF. */
inline bool is_low_surrogate(const unsigned char *p,
                             const unsigned char *end) noexcept {
    return end - p >= 3 && p[0] == 0xED && p[1] >= 0xB0 && p[1] <= 0xBF &&
           is_continuation(p[2]);
}

/* The character of the surrogate pair at p: two three-byte sequences. */
inline std::uint32_t decode_pair(const unsigned char *p) noexcept {
    return 0x10000 + ((decode3(p) - 0xD800) << 10) + (decode3(p + 3) - 0xDC00);
}

/* The two surrogates that stand for c, a character beyond U+FFFF. */
constexpr std::uint32_t high_surrogate(std::uint32_t c) noexcept {
    return 0xD800 + ((c - 0x10000) >> 10);
}
constexpr std::uint32_t low_surrogate(std::uint32_t c) noexcept {
    return 0xDC00 + ((c - 0x10000) & 0x3FF);
}

/* One character, as read() finds it. */
struct Character {
    std::uint32_t code;   /* its code point; a byte alone: the byte's value */
    std::size_t length;   /* the bytes it takes: 1 to 4, or 6 for a pair */

    /* Whether it is a byte beyond ASCII that begins no sequence. */
    constexpr bool alone() const noexcept {
        return length == 1 && code >= 0x80;
    }
};

/*
 * Reads the character that begins at p, before end (p < end).  A pair of
 * surrogates is one character beyond U+FFFF; a surrogate without its
 * partner is a character of its own, U+D800 to U+DFFF.
 */
inline Character read(const unsigned char *p,
                      const unsigned char *end) noexcept {
    const unsigned char b = p[0];
    const std::ptrdiff_t left = end - p;
    if (b < 0x80) {
        return {b, 1};
    }
    if (b >= 0xC2 && b <= 0xDF) {
        if (left >= 2 && is_continuation(p[1])) {
            return {decode2(p), 2};
        }
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (left >= 3 && is_continuation(p[1]) && is_continuation(p[2])) {
            const std::uint32_t c = decode3(p);
            if (c >= 0x800) {
                /* A high surrogate, and a low one after it: a pair. */
                if ((c & 0xFC00) == 0xD800 && is_low_surrogate(p + 3, end)) {
                    return {decode_pair(p), 6};
                }
                return {c, 3};
            }
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (left >= 4 && is_continuation(p[1]) && is_continuation(p[2]) &&
            is_continuation(p[3])) {
            const std::uint32_t c = decode4(p);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                return {c, 4};
            }
        }
    } else if (is_tcl_nul(p, end)) {
        return {0, 2};
    }
    return {b, 1};
}

} // namespace kelto::base::utf8

#endif
