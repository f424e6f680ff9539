/*
 * escape.cpp --
 *
 *     Escaping of text for markup and the XML name test.  A text is read
 *     twice: once to measure the escaped text and to look for characters
 *     that XML cannot carry, once to write it, so that the result is
 *     allocated once at its exact size.  Where SSE2 is there (every x86-64
 *     processor) both readings pass over sixteen bytes at a time until a
 *     byte that needs a look of its own; every other byte is copied as it
 *     is.
 */

#include "escape.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELTO_ESCAPE_SSE2 1
#endif

namespace kelto::markup {

namespace {

/* The reference that replaces a byte, or none (length 0). */
struct Reference {
    const char *text;
    std::size_t length;
};

constexpr Reference reference_for(unsigned byte, Context context) {
    switch (byte) {
    case '&':
        return {"&amp;", 5};
    case '<':
        return {"&lt;", 4};
    case '>':
        return {"&gt;", 4};
    case '"':
        return {"&quot;", 6};
    case '\'':
        return {"&#39;", 5};
    case '\t':
        return context == Context::Attribute ? Reference{"&#9;", 4}
                                             : Reference{nullptr, 0};
    case '\n':
        return context == Context::Attribute ? Reference{"&#10;", 5}
                                             : Reference{nullptr, 0};
    case '\r':
        return context == Context::Attribute ? Reference{"&#13;", 5}
                                             : Reference{nullptr, 0};
    default:
        return {nullptr, 0};
    }
}

/*
 * What a byte needs when it is read: nothing, a reference in its place,
 * or a look at it and the bytes after it (a control character, or the
 * first byte of Tcl's NUL, of a surrogate or of U+FFFE and U+FFFF).
 */
enum Kind : unsigned char { kPlain, kReplace, kCheck };

using Kinds = std::array<unsigned char, 256>;

constexpr Kinds kinds_for(Context context) {
    Kinds kinds{};
    for (unsigned b = 0; b < 256; ++b) {
        if (reference_for(b, context).length != 0) {
            kinds[b] = kReplace;
        } else if (b < 0x20 || b == 0xC0 || b == 0xED || b == 0xEF) {
            kinds[b] = kCheck;
        } else {
            kinds[b] = kPlain;
        }
    }
    return kinds;
}

constexpr Kinds kKinds[] = {kinds_for(Context::Text),
                            kinds_for(Context::Attribute)};

constexpr int index_of(Context context) {
    return context == Context::Text ? 0 : 1;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/* The code point of a three-byte sequence. */
inline std::uint32_t decode3(const unsigned char *p) {
    return (std::uint32_t(p[0] & 0x0F) << 12) |
           (std::uint32_t(p[1] & 0x3F) << 6) | std::uint32_t(p[2] & 0x3F);
}

/* Whether p begins a three-byte sequence of a surrogate. */
inline bool is_surrogate(const unsigned char *p, const unsigned char *end,
                         unsigned char low, unsigned char high) {
    return end - p >= 3 && p[0] == 0xED && p[1] >= low && p[1] <= high &&
           is_continuation(p[2]);
}

/*
 * Looks at the kCheck byte at p and moves p past what it has looked at.
 * Returns the code point of a character that XML cannot carry, or -1.
 * A byte that begins no sequence of interest is a character of its own.
 */
inline long check(const unsigned char *&p, const unsigned char *end) {
    const unsigned char b = *p;
    if (b < 0x20) {
        if (b == '\t' || b == '\n' || b == '\r') {
            ++p;
            return -1;
        }
        return b;
    }
    if (b == 0xC0) {
        /* Tcl's NUL; any other byte after C0 leaves C0 a byte alone. */
        if (end - p >= 2 && p[1] == 0x80) {
            return 0;
        }
    } else if (b == 0xED) {
        if (is_surrogate(p, end, 0xA0, 0xAF)) {
            if (is_surrogate(p + 3, end, 0xB0, 0xBF)) {
                p += 6;  /* a pair: one character beyond U+FFFF */
                return -1;
            }
            return long(decode3(p));
        }
        if (is_surrogate(p, end, 0xB0, 0xBF)) {
            return long(decode3(p));
        }
    } else if (b == 0xEF) {
        if (end - p >= 3 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
            return long(decode3(p));
        }
    }
    ++p;
    return -1;
}

#if KELTO_ESCAPE_SSE2

/* A mask of the bytes of a 16-byte block that are one of the five. */
inline __m128i special_bytes(__m128i v) {
    __m128i m = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    return _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
}

/* A mask of the bytes below 0x20. */
inline __m128i control_bytes(__m128i v) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
}

/* The bytes at p that measuring looks at: every kReplace or kCheck. */
inline unsigned measure_mask(const unsigned char *p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i m = _mm_or_si128(special_bytes(v), control_bytes(v));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC0))));
    /* ED and EF, the two bytes that or 0x02 makes EF. */
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)),
                                       _mm_set1_epi8(char(0xEF))));
    return unsigned(_mm_movemask_epi8(m));
}

/*
 * The bytes at p that writing replaces.  A measured text holds no control
 * byte but tab, line feed and carriage return.
 */
template <Context C>
inline unsigned write_mask(__m128i v) {
    __m128i m = special_bytes(v);
    if constexpr (C == Context::Attribute) {
        m = _mm_or_si128(m, control_bytes(v));
    }
    return unsigned(_mm_movemask_epi8(m));
}

#endif

/* The bytes a reference adds to the text, by byte. */
using Extras = std::array<unsigned char, 256>;

constexpr Extras extras_for(Context context) {
    Extras extras{};
    for (unsigned b = 0; b < 256; ++b) {
        const std::size_t n = reference_for(b, context).length;
        extras[b] = static_cast<unsigned char>(n != 0 ? n - 1 : 0);
    }
    return extras;
}

constexpr Extras kExtras[] = {extras_for(Context::Text),
                              extras_for(Context::Attribute)};

template <Context C>
Measure measure(std::string_view text) noexcept {
    const Kinds &kinds = kKinds[index_of(C)];
    const Extras &extras = kExtras[index_of(C)];
    const auto *const begin =
        reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = begin + text.size();
    const auto *p = begin;
    std::uint64_t length = text.size();
    /*
     * Looks at the kCheck byte at q and sets p past what it looked at;
     * false on a refusal.
     */
    Measure refusal{};
    auto look = [&](const unsigned char *q) {
        p = q;
        const long code = check(p, end);
        if (code < 0) {
            return true;
        }
        refusal = {true, 0, std::size_t(q - begin), std::uint32_t(code)};
        return false;
    };
#if KELTO_ESCAPE_SSE2
    while (end - p >= 16) {
        const unsigned char *const block = p;
        unsigned m = measure_mask(block);
        p += 16;
        while (m != 0) {
            const unsigned char *q = block + __builtin_ctz(m);
            m &= m - 1;
            if (kinds[*q] == kReplace) {
                length += extras[*q];
                continue;
            }
            if (!look(q)) {
                return refusal;
            }
            /* A sequence looked at as a whole hides the bytes it holds. */
            const std::ptrdiff_t past = p - block;
            if (past >= 16) {
                break;
            }
            m &= ~0u << past;
            p = block + 16;
        }
    }
#endif
    while (p < end) {
        switch (kinds[*p]) {
        case kPlain:
            ++p;
            break;
        case kReplace:
            length += extras[*p];
            ++p;
            break;
        default:
            if (!look(p)) {
                return refusal;
            }
        }
    }
    return {false, length, 0, 0};
}

/* A reference padded to eight bytes, to be stored in one move. */
struct Padded {
    char text[8];
    std::size_t length;
};

using PaddedReferences = std::array<Padded, 256>;

constexpr PaddedReferences padded_for(Context context) {
    PaddedReferences padded{};
    for (unsigned b = 0; b < 256; ++b) {
        const Reference r = reference_for(b, context);
        for (std::size_t i = 0; i < r.length; ++i) {
            padded[b].text[i] = r.text[i];
        }
        padded[b].length = r.length;
    }
    return padded;
}

constexpr PaddedReferences kPadded[] = {padded_for(Context::Text),
                                        padded_for(Context::Attribute)};

template <Context C>
char *write(char *out, std::string_view text) noexcept {
    const PaddedReferences &padded = kPadded[index_of(C)];
    const char *p = text.data();
    const char *const end = p + text.size();
#if KELTO_ESCAPE_SSE2
    /*
     * Runs and references are stored sixteen and eight bytes at a time,
     * beyond their ends, and the bytes after them written again.  While
     * 32 bytes of input are left, the output has room for that: it has
     * at least as many bytes left as the input.
     */
    auto copy16 = [](char *to, const char *from) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                         _mm_loadu_si128(
                             reinterpret_cast<const __m128i *>(from)));
    };
    while (end - p >= 32) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        unsigned m = write_mask<C>(v);
        if (m == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const char *const block = p;
        do {
            const char *q = block + __builtin_ctz(m);
            m &= m - 1;
            copy16(out, p);
            out += q - p;
            const Padded &r = padded[static_cast<unsigned char>(*q)];
            std::memcpy(out, r.text, 8);
            out += r.length;
            p = q + 1;
        } while (m != 0);
        copy16(out, p);
        out += block + 16 - p;
        p = block + 16;
    }
#endif
    while (p < end) {
        const Padded &r = padded[static_cast<unsigned char>(*p)];
        if (r.length != 0) {
            std::memcpy(out, r.text, r.length);
            out += r.length;
        } else {
            *out = *p;
            ++out;
        }
        ++p;
    }
    return out;
}

/* Decodes one character of a name; 0 and a length of 0 when ill-formed. */
struct Decoded {
    std::uint32_t code;
    std::size_t length;
};

Decoded decode(const unsigned char *p, const unsigned char *end) {
    const unsigned char b = p[0];
    const std::ptrdiff_t left = end - p;
    if (b < 0x80) {
        return {b, 1};
    }
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && is_continuation(p[1])) {
        return {(std::uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F), 2};
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && is_continuation(p[1]) &&
        is_continuation(p[2])) {
        const std::uint32_t c = decode3(p);
        if (c < 0x800) {
            return {0, 0};
        }
        if (c >= 0xD800 && c <= 0xDBFF && is_surrogate(p + 3, end, 0xB0, 0xBF)) {
            const std::uint32_t low = decode3(p + 3);
            return {0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), 6};
        }
        return {c, 3};
    }
    if (b >= 0xF0 && b <= 0xF4 && left >= 4 && is_continuation(p[1]) &&
        is_continuation(p[2]) && is_continuation(p[3])) {
        const std::uint32_t c = (std::uint32_t(b & 0x07) << 18) |
                                (std::uint32_t(p[1] & 0x3F) << 12) |
                                (std::uint32_t(p[2] & 0x3F) << 6) |
                                std::uint32_t(p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) {
            return {0, 0};
        }
        return {c, 4};
    }
    return {0, 0};
}

bool is_name_start(std::uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == ':' || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
           (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(std::uint32_t c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

} // namespace

Measure measure_escaped(std::string_view text, Context context) noexcept {
    return context == Context::Text ? measure<Context::Text>(text)
                                    : measure<Context::Attribute>(text);
}

char *write_escaped(char *out, std::string_view text,
                    Context context) noexcept {
    return context == Context::Text ? write<Context::Text>(out, text)
                                    : write<Context::Attribute>(out, text);
}

bool is_xml_name(std::string_view name) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(name.data());
    const auto *const end = p + name.size();
    bool first = true;
    while (p < end) {
        const Decoded d = decode(p, end);
        if (d.length == 0 ||
            !(first ? is_name_start(d.code) : is_name_char(d.code))) {
            return false;
        }
        p += d.length;
        first = false;
    }
    return !first;
}

} // namespace kelto::markup
