/*
 * escape.cpp --
 *
 *     Escaping of text for markup and the XML name test.  A text is read
 *     twice: once to measure the escaped text and to look for characters
 *     that XML cannot carry, once to write it, so that the result is
 *     allocated once at its exact size.  Both readings pass over a block
 *     of bytes at a time until one that needs a look of its own; every
 *     other byte is copied as it is.  The blocks are of sixteen bytes
 *     with SSE2 (every x86-64 processor), of 32 with AVX2 where the
 *     processor has it (escape_avx2.cpp); elsewhere the text is read
 *     byte by byte.
 */

#include "escape.h"

#include "../base/utf8.h"
#include "escape_core.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELTO_ESCAPE_SSE2 1
#endif

namespace kelto::markup {

namespace {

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
 * The bytes of v that writing replaces.  A measured text holds no control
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

inline void copy16(char *to, const char *from) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
}

#endif

template <Context C>
Measure measure(std::string_view text) noexcept {
    Scan<C> scan(text);
#if KELTO_ESCAPE_SSE2
    while (scan.end - scan.p >= 16) {
        if (!scan.block(measure_mask(scan.p), 16)) {
            return scan.refusal;
        }
    }
#endif
    return scan.rest();
}

template <Context C>
char *write(char *out, std::string_view text) noexcept {
    const char *p = text.data();
    const char *const end = p + text.size();
#if KELTO_ESCAPE_SSE2
    /*
     * Runs and references are stored sixteen and eight bytes at a time,
     * beyond their ends, and the bytes after them written again.  While
     * 32 bytes of input are left, the output has room for that: it has
     * at least as many bytes left as the input.
     */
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
            out = put_padded<C>(out, q);
            p = q + 1;
        } while (m != 0);
        copy16(out, p);
        out += block + 16 - p;
        p = block + 16;
    }
#endif
    return write_rest<C>(out, p, end);
}

/*
 * Both inlined into each branch of is_xml_name, where the compiler knows
 * an ASCII byte's code to be below 0x80 and drops the other ranges.
 */
[[gnu::always_inline]] inline bool is_name_start(std::uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == ':' || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
           (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

[[gnu::always_inline]] inline bool is_name_char(std::uint32_t c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

/* The block loops this processor runs best, chosen once. */
struct Kernels {
    Measure (*measure)(std::string_view, Context) noexcept;
    char *(*write)(char *, std::string_view, Context) noexcept;
};

const Kernels &kernels() {
    static const Kernels chosen = [] {
#if KELTO_ESCAPE_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return Kernels{detail::measure_avx2, detail::write_avx2};
        }
#endif
        return Kernels{detail::measure_sse2, detail::write_sse2};
    }();
    return chosen;
}

} // namespace

namespace detail {

/* Named for SSE2; byte by byte where the processor has no SSE2. */
Measure measure_sse2(std::string_view text, Context context) noexcept {
    return context == Context::Text ? measure<Context::Text>(text)
                                    : measure<Context::Attribute>(text);
}

char *write_sse2(char *out, std::string_view text, Context context) noexcept {
    return context == Context::Text ? write<Context::Text>(out, text)
                                    : write<Context::Attribute>(out, text);
}

} // namespace detail

Measure measure_escaped(std::string_view text, Context context) noexcept {
    return kernels().measure(text, context);
}

char *write_escaped(char *out, std::string_view text,
                    Context context) noexcept {
    return kernels().write(out, text, context);
}

bool is_xml_name(std::string_view name) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(name.data());
    const auto *const end = p + name.size();
    bool first = true;
    while (p < end) {
        if (*p < 0x80) {
            /* An ASCII byte is its character. */
            if (!(first ? is_name_start(*p) : is_name_char(*p))) {
                return false;
            }
            ++p;
        } else {
            /*
             * A byte that begins no sequence is no name character; Tcl's
             * NUL and a lone surrogate are outside the ranges of both.
             */
            const base::utf8::Character c = base::utf8::read(p, end);
            if (c.alone() ||
                !(first ? is_name_start(c.code) : is_name_char(c.code))) {
                return false;
            }
            p += c.length;
        }
        first = false;
    }
    return !first;
}

} // namespace kelto::markup
