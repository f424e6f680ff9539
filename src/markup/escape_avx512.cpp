/*
 * escape_avx512.cpp --
 *
 *     The escaping core's operations on a block of 64 bytes, for
 *     processors with AVX-512 (its byte instructions, BW, and its byte
 *     permutes, VBMI), and its loops (escape_core.h) over them.  Compiled
 *     with those instructions enabled and run only where the processor
 *     has them (escape.cpp asks).  Every byte below 0x40 is classified by
 *     one permute of a 64-byte table, and in a block with a byte from
 *     0xC0 on, every such byte by another (the three lead bytes that may
 *     begin a character XML cannot carry are among them); every other
 *     byte is of no class.  Masks of 64 bits stand for the byte vectors
 *     of the narrower sets.
 */

#include <immintrin.h>

#include "escape_core.h"

namespace kelto::markup {

namespace {

/* The classes of a byte below 0x40, as bits. */
constexpr char kText = 1;     /* & ' " < >: replaced everywhere */
constexpr char kInValue = 2;  /* tab, line feed, carriage return: replaced
                                 in an attribute value */
constexpr char kControl = 4;  /* the other control characters: a look */

/* Byte i of the table is the classes of byte i. */
constexpr char class_of(int b) {
    if (b == '&' || b == '\'' || b == '"' || b == '<' || b == '>') {
        return kText;
    }
    if (b == '\t' || b == '\n' || b == '\r') {
        return kInValue;
    }
    return b < 0x20 ? kControl : 0;
}

/* Byte i: what the reference of byte i adds in context C. */
constexpr char extra_of(int b, Context context) {
    const std::size_t n = reference_for(unsigned(b), context).length;
    return static_cast<char>(n != 0 ? n - 1 : 0);
}

/* The tables for one permute each: classes, and extras by context. */
struct alignas(64) Table {
    char bytes[64];
};

constexpr Table classes_table() {
    Table t{};
    for (int i = 0; i < 64; ++i) {
        t.bytes[i] = class_of(i);
    }
    return t;
}

constexpr Table extras_table(Context context) {
    Table t{};
    for (int i = 0; i < 64; ++i) {
        t.bytes[i] = extra_of(i, context);
    }
    return t;
}

/* Byte i: the class of byte 0xC0 + i, a look for C0, ED and EF. */
constexpr Table leads_table() {
    Table t{};
    t.bytes[0x00] = t.bytes[0x2D] = t.bytes[0x2F] = kControl;
    return t;
}

constexpr Table kClasses = classes_table();
constexpr Table kLeads = leads_table();
constexpr Table kExtraTables[] = {extras_table(Context::Text),
                                  extras_table(Context::Attribute)};

/* The operations on a block of 64 bytes (see escape_core.h). */
struct Avx512 {
    static constexpr std::ptrdiff_t kWidth = 64;
    using Vector = __m512i;
    using Looks = __mmask64;

    static Vector load(const void *p) { return _mm512_loadu_si512(p); }
    static void store(void *p, Vector v) { _mm512_storeu_si512(p, v); }

    /* The bytes of v below 0x40. */
    static __mmask64 low(Vector v) {
        return _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x40));
    }
    /* The classes of each byte of v below 0x40. */
    static Vector ascii_classes(Vector v) {
        return _mm512_maskz_permutexvar_epi8(
            low(v), v, _mm512_load_si512(kClasses.bytes));
    }
    /*
     * C0, ED and EF, the lead bytes that may begin a character XML
     * cannot carry: looked up only in a block with a byte from C0 on,
     * which ASCII text has none of.
     */
    static __mmask64 leads(Vector v) {
        const __mmask64 high =
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC0)));
        if (__builtin_expect(high == 0, 1)) {
            return 0;
        }
        return _mm512_test_epi8_mask(
            _mm512_maskz_permutexvar_epi8(high, v,
                                          _mm512_load_si512(kLeads.bytes)),
            _mm512_set1_epi8(kControl));
    }
    static __mmask64 of(Vector classes, char which) {
        return _mm512_test_epi8_mask(classes, _mm512_set1_epi8(which));
    }
    template <Context C> static constexpr char replaced_classes() {
        return C == Context::Attribute ? kText | kInValue : kText;
    }

    template <Context C>
    struct Classes {
        Vector v, c;

        explicit Classes(Vector block) : v(block), c(ascii_classes(block)) {}

        Looks looks() const { return of(c, kControl) | leads(v); }
        std::uint64_t marked() const {
            return of(c, kControl | replaced_classes<C>()) | leads(v);
        }
        Vector extras() const {
            return _mm512_maskz_permutexvar_epi8(
                low(v), v,
                _mm512_load_si512(kExtraTables[index_of(C)].bytes));
        }
    };

    static bool any(Looks l) { return l != 0; }
    static Looks either(Looks a, Looks b) { return a | b; }
    static Vector add_bytes(Vector a, Vector b) {
        return _mm512_add_epi8(a, b);
    }
    static Vector zero() { return _mm512_setzero_si512(); }
    static Vector add(Vector sums, Vector extras) {
        return _mm512_add_epi64(sums, _mm512_sad_epu8(extras, zero()));
    }
    static std::uint64_t total(Vector sums) {
        alignas(64) std::uint64_t eight[8];
        _mm512_store_si512(eight, sums);
        std::uint64_t t = 0;
        for (std::uint64_t e : eight) {
            t += e;
        }
        return t;
    }

    /* Every byte from C0 on stands for a lead byte here. */
    template <Context C>
    static bool plain(Vector v) {
        return _kortestz_mask64_u8(
            of(ascii_classes(v), kControl | replaced_classes<C>()),
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC0))));
    }
    /* Of two blocks: one test of both classes, one compare of their most. */
    template <Context C>
    static bool plain2(Vector a, Vector b) {
        const Vector both = _mm512_or_si512(ascii_classes(a), ascii_classes(b));
        return _kortestz_mask64_u8(
            of(both, kControl | replaced_classes<C>()),
            _mm512_cmpge_epu8_mask(_mm512_max_epu8(a, b),
                                   _mm512_set1_epi8(char(0xC0))));
    }

    template <Context C>
    static std::uint64_t look_bits(Vector v) {
        return of(ascii_classes(v), kControl) | leads(v);
    }
    template <Context C>
    static std::uint64_t replaced(Vector v) {
        return of(ascii_classes(v), replaced_classes<C>());
    }
};

} // namespace

namespace detail {

const Kernels kAvx512Kernels = Blocks<Avx512>::kernels();

} // namespace detail

} // namespace kelto::markup
