/*
 * text.h --
 *
 *     Text that leaves the package through C stdio, to a file or to
 *     standard output: the bytes that Tcl itself writes for it, which is
 *     UTF-8 (as puts writes a string to a channel in UTF-8).  Tcl hands a
 *     command its strings in its internal form (utf8.h), which is UTF-8
 *     but for these, and these are written so:
 *
 *     - Tcl's NUL, C0 80: the byte 00, as puts writes it;
 *     - a pair of surrogates (how Tcl 8 holds a character beyond U+FFFF):
 *       the four bytes of that character, as Tcl 9 holds it;
 *     - a surrogate alone, which UTF-8 has no form for: U+FFFD, the
 *       replacement character (EF BF BD);
 *     - a byte that begins no well-formed sequence (in Tcl 8, what
 *       encoding convertfrom identity gives or source -encoding identity
 *       reads): the character Tcl reads it as, the one of its value,
 *       U+0080 to U+00FF, in two bytes.
 *
 *     Everything else leaves as it is.  Both Tcls thus write the same
 *     bytes for the same text, and every byte written is UTF-8.  A text
 *     that needs none of this is plain; measuring a text tells whether it
 *     is, in about what measuring its length costs, so that plain text,
 *     which is nearly all text, is written as it is at no cost of its own.
 */

#ifndef KELTO_BASE_TEXT_H
#define KELTO_BASE_TEXT_H

#include <cstddef>

#include "utf8.h"

namespace kelto::base::text {

/* A text's length, and whether it is plain. */
struct Measured {
    std::size_t length;
    bool plain;
};

namespace detail {
/*
 * The first byte of the NUL-terminated text s that is NUL or beyond
 * ASCII: the loop this processor runs best, chosen when the library
 * loads.
 */
using FindFn = const char *(*)(const char *s) noexcept;
extern const FindFn find_fn;

/* The measure of s, from hit, its first byte beyond ASCII, on. */
Measured measure_rest(const char *s, const char *hit) noexcept;
} // namespace detail

/* Measures the NUL-terminated text s. */
inline Measured measure(const char *s) noexcept {
    const char *hit = detail::find_fn(s);
    if (__builtin_expect(*hit == '\0', 1)) {
        return {static_cast<std::size_t>(hit - s), true};
    }
    return detail::measure_rest(s, hit);
}

/* Whether the length bytes at text are plain. */
bool is_plain(const char *text, std::size_t length) noexcept;

/*
 * Whether the character c that utf8::read found leaves as it is: ASCII,
 * or a well-formed sequence of two, three or four bytes that is none of
 * the characters above.
 */
constexpr bool leaves_as_is(const utf8::Character &c) noexcept {
    if (c.length == 1) {
        return c.code < 0x80;
    }
    return !(c.length == 2 && c.code == 0) && c.length != 6 &&
           !(c.length == 3 && (c.code & 0xF800) == 0xD800);
}

/*
 * Hands the bytes that leave for the length bytes at text to put, a
 * callable taking (const char *, std::size_t), in order: the runs that
 * leave as they are whole, each character that does not as its own few
 * bytes.
 */
template <typename Put>
void to_utf8(const char *text, std::size_t length, Put &&put) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + length;
    const auto *run = p;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const utf8::Character c = utf8::read(p, end);
        if (leaves_as_is(c)) {
            p += c.length;
            continue;
        }
        char out[4];
        std::size_t n;
        if (c.length == 2) {
            out[0] = '\0';
            n = 1;
        } else if (c.length == 6) {
            out[0] = static_cast<char>(0xF0 | (c.code >> 18));
            out[1] = static_cast<char>(0x80 | ((c.code >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((c.code >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (c.code & 0x3F));
            n = 4;
        } else if (c.length == 3) {
            out[0] = '\xEF';
            out[1] = '\xBF';
            out[2] = '\xBD';
            n = 3;
        } else {
            out[0] = static_cast<char>(0xC0 | (c.code >> 6));
            out[1] = static_cast<char>(0x80 | (c.code & 0x3F));
            n = 2;
        }
        if (p > run) {
            put(reinterpret_cast<const char *>(run),
                static_cast<std::size_t>(p - run));
        }
        put(out, n);
        p += c.length;
        run = p;
    }
    if (p > run) {
        put(reinterpret_cast<const char *>(run),
            static_cast<std::size_t>(p - run));
    }
}

} // namespace kelto::base::text

#endif
