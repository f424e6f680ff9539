/*
 * escape.cpp --
 *
 *     Escaping of text for markup and the XML name test.  A text is
 *     either read twice, once to measure the escaped text and to look for
 *     characters that XML cannot carry and once to write it into room of
 *     exactly its size, or escaped and checked in one pass into room that
 *     grows as it fills.  Every loop passes over a block of bytes at a
 *     time until one that needs a look of its own; every other byte is
 *     copied as it is.  The loops are written once (escape_core.h) over
 *     the operations on a block: here those of sixteen bytes with SSE2
 *     (every x86-64 processor), in escape_avx2.cpp those of 32 with AVX2
 *     and in escape_avx512.cpp those of 64 with AVX-512, each run only
 *     where the processor has it; elsewhere the text is read byte by
 *     byte.  Which loops run is chosen once, when they are first used.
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

/* The operations on a block of sixteen bytes (see escape_core.h). */
struct Sse2 {
    static constexpr std::ptrdiff_t kWidth = 16;
    using Vector = __m128i;

    static Vector load(const void *p) {
        return _mm_loadu_si128(static_cast<const __m128i *>(p));
    }
    static void store(void *p, Vector v) {
        _mm_storeu_si128(static_cast<__m128i *>(p), v);
    }
    static Vector equal(Vector v, char c) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
    }
    /* The bytes below 0x20. */
    static Vector control(Vector v) {
        return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    }
    static Vector select(Vector mask, char value) {
        return _mm_and_si128(mask, _mm_set1_epi8(value));
    }

    template <Context C>
    struct Classes {
        Vector amp_apos, lt_gt, quot, tab, line, control, lead;

        explicit Classes(Vector v)
            : amp_apos(_mm_or_si128(equal(v, '&'), equal(v, '\''))),
              lt_gt(_mm_or_si128(equal(v, '<'), equal(v, '>'))),
              quot(equal(v, '"')), tab(equal(v, '\t')),
              line(_mm_or_si128(equal(v, '\n'), equal(v, '\r'))),
              control(Sse2::control(v)),
              /* C0, and ED and EF, the two bytes that or 0x02 makes EF. */
              lead(_mm_or_si128(
                  equal(v, char(0xC0)),
                  equal(_mm_or_si128(v, _mm_set1_epi8(2)), char(0xEF)))) {}

        Vector looks() const {
            const Vector allowed = _mm_or_si128(tab, line);
            return _mm_or_si128(_mm_andnot_si128(allowed, control), lead);
        }
        std::uint64_t marked() const {
            Vector special =
                _mm_or_si128(_mm_or_si128(amp_apos, lt_gt), quot);
            if constexpr (C == Context::Attribute) {
                special = _mm_or_si128(special, _mm_or_si128(tab, line));
            }
            return unsigned(_mm_movemask_epi8(_mm_or_si128(special, looks())));
        }
        Vector extras() const {
            Vector e = _mm_or_si128(
                _mm_or_si128(select(amp_apos, 4), select(lt_gt, 3)),
                select(quot, 5));
            if constexpr (C == Context::Attribute) {
                e = _mm_or_si128(e, _mm_or_si128(select(tab, 3),
                                                 select(line, 4)));
            }
            return e;
        }
    };

    static bool any(Vector v) { return _mm_movemask_epi8(v) != 0; }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector add_bytes(Vector a, Vector b) { return _mm_add_epi8(a, b); }
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector add(Vector sums, Vector extras) {
        return _mm_add_epi64(sums, _mm_sad_epu8(extras, zero()));
    }
    static std::uint64_t total(Vector sums) {
        alignas(16) std::uint64_t two[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(two), sums);
        return two[0] + two[1];
    }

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
        return unsigned(_mm_movemask_epi8(Classes<C>(v).looks()));
    }

    /*
     * The bytes of v that writing replaces.  A measured text holds no
     * control byte but tab, line feed and carriage return.
     */
    template <Context C>
    static std::uint64_t replaced(Vector v) {
        Vector m = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(equal(v, '&'), equal(v, '<')),
                         _mm_or_si128(equal(v, '>'), equal(v, '"'))),
            equal(v, '\''));
        if constexpr (C == Context::Attribute) {
            m = _mm_or_si128(m, control(v));
        }
        return unsigned(_mm_movemask_epi8(m));
    }
};

#endif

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

} // namespace

namespace detail {

namespace {

template <Context C> Measure measure_bytes_in(std::string_view text) {
    return Scan<C>(text).rest();
}

Measure measure_bytes(std::string_view text, Context context) noexcept {
    return context == Context::Text
               ? measure_bytes_in<Context::Text>(text)
               : measure_bytes_in<Context::Attribute>(text);
}

char *write_bytes(char *out, std::string_view text, Context context) noexcept {
    return context == Context::Text
               ? put_bytes<Context::Text>(out, text.data(),
                                          std::ptrdiff_t(text.size()))
               : put_bytes<Context::Attribute>(out, text.data(),
                                               std::ptrdiff_t(text.size()));
}

Escaped escape_bytes_for(char *out, char *limit, std::string_view text,
                         Context context, Expect) noexcept {
    return context == Context::Text
               ? escape_bytes<Context::Text>(out, limit, text)
               : escape_bytes<Context::Attribute>(out, limit, text);
}

std::size_t prefix_bytes_for(std::string_view text, Context context) noexcept {
    return context == Context::Text ? prefix_bytes<Context::Text>(text)
                                    : prefix_bytes<Context::Attribute>(text);
}

/* The loops every run starts with: the widest this processor has. */
const Kernels *best() noexcept {
#if KELTO_ESCAPE_AVX512 || KELTO_ESCAPE_AVX2
    __builtin_cpu_init();
#endif
#if KELTO_ESCAPE_AVX512
    if (__builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return &kAvx512Kernels;
    }
#endif
#if KELTO_ESCAPE_AVX2
    if (__builtin_cpu_supports("avx2")) {
        return &kAvx2Kernels;
    }
#endif
#if KELTO_ESCAPE_SSE2
    return &kSse2Kernels;
#else
    return &kBytesKernels;
#endif
}

const Kernels *chosen = nullptr;

} // namespace

const Kernels kBytesKernels = {measure_bytes, write_bytes, escape_bytes_for,
                               prefix_bytes_for};
#if KELTO_ESCAPE_SSE2
const Kernels kSse2Kernels = Blocks<Sse2>::kernels();
#endif

/*
 * The loops in use: chosen once, on first use.  Whoever loads the
 * library first gets there before any other thread can write; a race of
 * two first uses stores the same pointer.
 */
const Kernels &kernels() noexcept {
    const Kernels *k = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
    if (__builtin_expect(k == nullptr, 0)) {
        k = best();
        __atomic_store_n(&chosen, k, __ATOMIC_RELAXED);
    }
    return *k;
}

bool use_kernels(Isa isa) noexcept {
    const Kernels *k = nullptr;
    switch (isa) {
    case Isa::Best:
        k = best();
        break;
    case Isa::Bytes:
        k = &kBytesKernels;
        break;
    case Isa::Sse2:
#if KELTO_ESCAPE_SSE2
        k = &kSse2Kernels;
#endif
        break;
    case Isa::Avx2:
#if KELTO_ESCAPE_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            k = &kAvx2Kernels;
        }
#endif
        break;
    case Isa::Avx512:
#if KELTO_ESCAPE_AVX512
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi")) {
            k = &kAvx512Kernels;
        }
#endif
        break;
    }
    if (k == nullptr) {
        return false;
    }
    __atomic_store_n(&chosen, k, __ATOMIC_RELAXED);
    return true;
}

} // namespace detail

Measure measure_escaped(std::string_view text, Context context) noexcept {
    return detail::kernels().measure(text, context);
}

char *write_escaped(char *out, std::string_view text,
                    Context context) noexcept {
    return detail::kernels().write(out, text, context);
}

Escaped escape_some(char *out, char *limit, std::string_view text,
                    Context context, Expect expect) noexcept {
    return detail::kernels().escape(out, limit, text, context, expect);
}

std::size_t plain_prefix(std::string_view text, Context context) noexcept {
    return detail::kernels().prefix(text, context);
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

std::string replace_refused(std::string_view text, const Measure &first) {
    std::string out;
    out.reserve(text.size() + kReplacementLength);
    std::size_t at = 0;
    for (Measure m = first; m.refused;
         m = measure_escaped(text.substr(at), Context::Text)) {
        const std::size_t refused = at + m.offset;
        out.append(text, at, refused - at);
        out.append(kReplacement, kReplacementLength);
        at = refused + refused_length(text, refused);
    }
    out.append(text, at, std::string_view::npos);
    return out;
}

} // namespace kelto::markup
