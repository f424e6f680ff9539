/*
 * escape_avx2.cpp --
 *
 *     The escaping core's operations on a block of 32 bytes, for
 *     processors with AVX2, and its loops (escape_core.h) over them.
 *     Compiled with AVX2 enabled and run only where the processor has it
 *     (escape.cpp asks).  Measuring classifies every byte of a block with
 *     two table lookups, one by each half of the byte, and adds up what
 *     the references add without a branch; only a block with a byte that
 *     may begin a character XML cannot carry is looked at byte by byte.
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

/* The operations on a block of 32 bytes (see escape_core.h). */
struct Avx2 {
    static constexpr std::ptrdiff_t kWidth = 32;
    using Vector = __m256i;

    static Vector load(const void *p) {
        return _mm256_loadu_si256(static_cast<const __m256i *>(p));
    }
    static void store(void *p, Vector v) {
        _mm256_storeu_si256(static_cast<__m256i *>(p), v);
    }
    static Vector equal(Vector v, char c) {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
    }

    /* The classes of each byte of v, as bits. */
    static Vector classes(Vector v) {
        const Vector high = _mm256_setr_epi8(KELTO_HIGH, KELTO_HIGH);
        const Vector low = _mm256_setr_epi8(KELTO_LOW, KELTO_LOW);
        const Vector nibble = _mm256_set1_epi8(0x0F);
        const Vector h = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        const Vector l = _mm256_and_si256(v, nibble);
        return _mm256_and_si256(_mm256_shuffle_epi8(high, h),
                                _mm256_shuffle_epi8(low, l));
    }

    template <Context C>
    struct Classes {
        Vector c;
        /* In an attribute value: tab, and line feed or carriage return. */
        Vector tab, line;

        explicit Classes(Vector v)
            : c(classes(v)), tab(_mm256_setzero_si256()),
              line(_mm256_setzero_si256()) {
            if constexpr (C == Context::Attribute) {
                tab = equal(v, '\t');
                line = _mm256_or_si256(equal(v, '\n'), equal(v, '\r'));
            }
        }

        Vector looks() const {
            return _mm256_and_si256(c, _mm256_set1_epi8(kLook));
        }
        std::uint64_t marked() const {
            std::uint64_t mask = ~std::uint32_t(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(c, _mm256_setzero_si256())));
            if constexpr (C == Context::Attribute) {
                mask |= std::uint32_t(
                    _mm256_movemask_epi8(_mm256_or_si256(tab, line)));
            }
            return mask;
        }
        Vector extras() const {
            Vector adds = _mm256_shuffle_epi8(
                _mm256_setr_epi8(KELTO_EXTRA, KELTO_EXTRA), c);
            if constexpr (C == Context::Attribute) {
                adds = _mm256_or_si256(
                    adds, _mm256_or_si256(
                              _mm256_and_si256(tab, _mm256_set1_epi8(3)),
                              _mm256_and_si256(line, _mm256_set1_epi8(4))));
            }
            return adds;
        }
    };

    template <Context C>
    static bool plain(Vector v) {
        return Classes<C>(v).marked() == 0;
    }
    template <Context C>
    static bool plain2(Vector a, Vector b) {
        return plain<C>(a) && plain<C>(b);
    }

    /* The bytes of v that need a look. */
    template <Context C>
    static std::uint64_t look_bits(Vector v) {
        return std::uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(
            _mm256_and_si256(classes(v), _mm256_set1_epi8(kLook)),
            _mm256_setzero_si256())));
    }

    static bool any(Vector v) { return !_mm256_testz_si256(v, v); }
    static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector add_bytes(Vector a, Vector b) {
        return _mm256_add_epi8(a, b);
    }
    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector add(Vector sums, Vector extras) {
        return _mm256_add_epi64(sums, _mm256_sad_epu8(extras, zero()));
    }
    static std::uint64_t total(Vector sums) {
        alignas(32) std::uint64_t four[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(four), sums);
        return four[0] + four[1] + four[2] + four[3];
    }

    /*
     * The bytes of v that writing replaces, found with one table lookup:
     * the eight bytes that may be replaced have eight different low
     * halves, so a byte is one of them when the entry of its low half is
     * the byte itself.  A byte of 0x80 or more looks up 0, never itself;
     * the entries of the other low halves differ from every byte with
     * that low half.
     */
    template <Context C>
    static std::uint64_t replaced(Vector v) {
        constexpr bool kA = C == Context::Attribute;
        constexpr char kNo = 0x7F;  /* low half F: matches no index but F */
        const Vector table = _mm256_setr_epi8(
            kNo, kNo, '"', kNo, kNo, kNo, '&', '\'', kNo, kA ? '\t' : kNo,
            kA ? '\n' : kNo, kNo, '<', kA ? '\r' : kNo, '>', 0,
            kNo, kNo, '"', kNo, kNo, kNo, '&', '\'', kNo, kA ? '\t' : kNo,
            kA ? '\n' : kNo, kNo, '<', kA ? '\r' : kNo, '>', 0);
        return std::uint32_t(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v)));
    }
};

} // namespace

namespace detail {

const Kernels kAvx2Kernels = Blocks<Avx2>::kernels();

} // namespace detail

} // namespace kelto::markup
