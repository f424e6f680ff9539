/*
 * escape_avx2.cpp --
 *
 *     The block loops of the escaping core for processors with AVX2, over
 *     32 bytes at a time.  Compiled with AVX2 enabled and run only where
 *     the processor has it (escape.cpp asks).  Measuring classifies every
 *     byte of a block with two table lookups, one by each half of the
 *     byte, and adds up what the references add without a branch; only a
 *     block with a byte that may begin a character XML cannot carry is
 *     looked at byte by byte.
 */

#include <immintrin.h>

#include "escape_core.h"

namespace kelto::markup {

namespace {

/*
 * The classes of a byte, as bits: the AND of a bit set chosen by its high
 * half and one chosen by its low half.  The three replaced classes are 1,
 * 2 and 4, so that a class is also an index into the table of what its
 * reference adds; the others are the bytes measuring must look at.
 */
constexpr char kAmpApos = 1;   /* & ' (0x26 0x27): 4 bytes more */
constexpr char kLtGt = 2;      /* < > (0x3C 0x3E): 3 bytes more */
constexpr char kQuot = 4;      /* " (0x22): 5 bytes more */
constexpr char kControl0 = 8;  /* 0x00 to 0x0F but tab, line feed, CR */
constexpr char kControl1 = 16; /* 0x10 to 0x1F */
constexpr char kLeadC0 = 32;   /* C0, the start of Tcl's NUL */
constexpr char kLeadE = 64;    /* ED and EF: surrogates, U+FFFE, U+FFFF */
constexpr char kLook = kControl0 | kControl1 | kLeadC0 | kLeadE;

/* By the high half of the byte. */
#define KELTO_HIGH                                                           \
    kControl0, kControl1, kAmpApos | kQuot, kLtGt, 0, 0, 0, 0, 0, 0, 0, 0,   \
        kLeadC0, 0, kLeadE, 0
/* By the low half of the byte. */
#define KELTO_LOW                                                            \
    kControl1 | kControl0 | kLeadC0, kControl1 | kControl0,                  \
        kControl1 | kControl0 | kQuot, kControl1 | kControl0,                \
        kControl1 | kControl0, kControl1 | kControl0,                        \
        kControl1 | kControl0 | kAmpApos, kControl1 | kControl0 | kAmpApos,  \
        kControl1 | kControl0, kControl1, kControl1,                         \
        kControl1 | kControl0, kControl1 | kControl0 | kLtGt,                \
        kControl1 | kLeadE, kControl1 | kControl0 | kLtGt,                   \
        kControl1 | kControl0 | kLeadE
/* What the reference of a class adds, by class. */
#define KELTO_EXTRA 0, 4, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

inline __m256i load32(const void *p) {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

inline void store32(void *p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

inline __m256i classes(__m256i v) {
    const __m256i high = _mm256_setr_epi8(KELTO_HIGH, KELTO_HIGH);
    const __m256i low = _mm256_setr_epi8(KELTO_LOW, KELTO_LOW);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i h = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i l = _mm256_and_si256(v, nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(high, h),
                            _mm256_shuffle_epi8(low, l));
}

inline __m256i equal(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

template <Context C>
Measure measure(std::string_view text) noexcept {
    Scan<C> scan(text);
    const __m256i extra = _mm256_setr_epi8(KELTO_EXTRA, KELTO_EXTRA);
    const __m256i look = _mm256_set1_epi8(kLook);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;  /* four running sums of what references add */
    while (scan.end - scan.p >= 32) {
        const __m256i v = load32(scan.p);
        const __m256i c = classes(v);
        __m256i tab = zero, line = zero;
        if constexpr (C == Context::Attribute) {
            tab = equal(v, '\t');
            line = _mm256_or_si256(equal(v, '\n'), equal(v, '\r'));
        }
        if (!_mm256_testz_si256(c, look)) {
            std::uint64_t mask = ~std::uint32_t(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(c, zero)));
            mask |= std::uint32_t(
                _mm256_movemask_epi8(_mm256_or_si256(tab, line)));
            if (!scan.block(mask, 32)) {
                return scan.refusal;
            }
            continue;
        }
        __m256i adds = _mm256_shuffle_epi8(extra, c);
        if constexpr (C == Context::Attribute) {
            adds = _mm256_or_si256(
                adds, _mm256_or_si256(
                          _mm256_and_si256(tab, _mm256_set1_epi8(3)),
                          _mm256_and_si256(line, _mm256_set1_epi8(4))));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(adds, zero));
        scan.p += 32;
    }
    alignas(32) std::uint64_t four[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(four), sums);
    scan.length += four[0] + four[1] + four[2] + four[3];
    return scan.rest();
}

/*
 * The bytes of v that writing replaces.  A measured text holds no control
 * byte but tab, line feed and carriage return.
 */
template <Context C>
inline std::uint32_t write_mask(__m256i v) {
    __m256i m = _mm256_or_si256(equal(v, '&'), equal(v, '<'));
    m = _mm256_or_si256(m, equal(v, '>'));
    m = _mm256_or_si256(m, equal(v, '"'));
    m = _mm256_or_si256(m, equal(v, '\''));
    if constexpr (C == Context::Attribute) {
        m = _mm256_or_si256(
            m, _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)),
                                 v));
    }
    return std::uint32_t(_mm256_movemask_epi8(m));
}

template <Context C>
char *write(char *out, std::string_view text) noexcept {
    const char *p = text.data();
    const char *const end = p + text.size();
    /*
     * As the 16-byte loop of escape.cpp, with 32-byte runs: while 64
     * bytes of input are left, the output has room for every store.
     */
    while (end - p >= 64) {
        const __m256i v = load32(p);
        store32(out, v);
        std::uint32_t m = write_mask<C>(v);
        if (m == 0) {
            p += 32;
            out += 32;
            continue;
        }
        const char *const block = p;
        do {
            const char *q = block + __builtin_ctz(m);
            m &= m - 1;
            store32(out, load32(p));
            out += q - p;
            out = put_padded<C>(out, q);
            p = q + 1;
        } while (m != 0);
        store32(out, load32(p));
        out += block + 32 - p;
        p = block + 32;
    }
    return write_rest<C>(out, p, end);
}

} // namespace

namespace detail {

Measure measure_avx2(std::string_view text, Context context) noexcept {
    return context == Context::Text ? measure<Context::Text>(text)
                                    : measure<Context::Attribute>(text);
}

char *write_avx2(char *out, std::string_view text, Context context) noexcept {
    return context == Context::Text ? write<Context::Text>(out, text)
                                    : write<Context::Attribute>(out, text);
}

} // namespace detail

} // namespace kelto::markup
