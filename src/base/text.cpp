/*
 * text.cpp --
 *
 *     Measuring text (text.h).  A text is read for its NUL in blocks, as
 *     the C library's strlen reads it, and in the same pass for a byte
 *     beyond ASCII: where there is none, the text is plain.  Only a text
 *     with such a byte is read once more, from that byte on, character by
 *     character.
 *
 *     The blocks are aligned, so that no read crosses into a page the
 *     text does not reach; the bytes of a block before the text's start
 *     and after its NUL are read and not used.  The address sanitizer
 *     would take that for an overflow, and the thread sanitizer for a
 *     race with whoever writes the bytes beside the text: the block loops,
 *     and whatever reads memory for them, are not instrumented.
 */

#include "text.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KELTO_TEXT_X86 1
#endif

#if defined(__GNUC__)
#define KELTO_NO_SANITIZE __attribute__((no_sanitize("address", "thread")))
#else
#define KELTO_NO_SANITIZE
#endif

namespace kelto::base::text {

namespace {

/* Whether the bytes from p to end are plain, read character by character. */
bool plain_from(const unsigned char *p, const unsigned char *end) noexcept {
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const utf8::Character c = utf8::read(p, end);
        if (!leaves_as_is(c)) {
            return false;
        }
        p += c.length;
    }
    return true;
}

#if KELTO_TEXT_X86

/*
 * Blocks of 16 bytes (SSE2, on every x86-64 processor): a byte beyond
 * ASCII sets its block's sign bit, a NUL its compare mask.
 */
KELTO_NO_SANITIZE const char *find_sse2(const char *s) noexcept {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(s);
    const __m128i *p =
        reinterpret_cast<const __m128i *>(a & ~std::uintptr_t(15));
    const __m128i zero = _mm_setzero_si128();
    auto hits = [&](__m128i v) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
    };
    unsigned mask = hits(_mm_load_si128(p)) >> (a & 15);
    if (mask != 0) {
        return s + __builtin_ctz(mask);
    }
    /* Block by block up to four that fill 64 aligned bytes. */
    for (++p; (reinterpret_cast<std::uintptr_t>(p) & 63) != 0; ++p) {
        if ((mask = hits(_mm_load_si128(p))) != 0) {
            return reinterpret_cast<const char *>(p) + __builtin_ctz(mask);
        }
    }
    for (;; p += 4) {
        const __m128i v0 = _mm_load_si128(p);
        const __m128i v1 = _mm_load_si128(p + 1);
        const __m128i v2 = _mm_load_si128(p + 2);
        const __m128i v3 = _mm_load_si128(p + 3);
        const __m128i high =
            _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
        const __m128i least =
            _mm_min_epu8(_mm_min_epu8(v0, v1), _mm_min_epu8(v2, v3));
        if (_mm_movemask_epi8(
                _mm_or_si128(high, _mm_cmpeq_epi8(least, zero))) != 0) {
            break;
        }
    }
    while ((mask = hits(_mm_load_si128(p))) == 0) {
        ++p;
    }
    return reinterpret_cast<const char *>(p) + __builtin_ctz(mask);
}

/*
 * Blocks of 32 bytes (AVX2): a byte that is NUL or beyond ASCII is the
 * one that, signed, is less than 1; of a run of blocks, their least.
 */
[[gnu::target("avx2")]] inline unsigned avx2_hits(__m256i v) noexcept {
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(1), v)));
}

[[gnu::target("avx2")]] KELTO_NO_SANITIZE inline __m256i
avx2_least(const __m256i *p, int blocks) noexcept {
    __m256i least = _mm256_load_si256(p);
    for (int i = 1; i < blocks; ++i) {
        least = _mm256_min_epi8(least, _mm256_load_si256(p + i));
    }
    return least;
}

[[gnu::target("avx2")]] KELTO_NO_SANITIZE const char *
find_avx2(const char *s) noexcept {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(s);
    const __m256i *p =
        reinterpret_cast<const __m256i *>(a & ~std::uintptr_t(31));
    unsigned mask = avx2_hits(_mm256_load_si256(p)) >> (a & 31);
    if (mask != 0) {
        return s + __builtin_ctz(mask);
    }
    /*
     * Block by block up to 128 aligned bytes, then 128 bytes up to 256
     * aligned ones, then 256 at a time: no read crosses into a page that
     * the text does not reach.
     */
    for (++p; (reinterpret_cast<std::uintptr_t>(p) & 127) != 0; ++p) {
        if ((mask = avx2_hits(_mm256_load_si256(p))) != 0) {
            return reinterpret_cast<const char *>(p) + __builtin_ctz(mask);
        }
    }
    if ((reinterpret_cast<std::uintptr_t>(p) & 255) != 0) {
        if (avx2_hits(avx2_least(p, 4)) != 0) {
            goto found;
        }
        p += 4;
    }
    while (avx2_hits(avx2_least(p, 8)) == 0) {
        p += 8;
    }
found:
    while ((mask = avx2_hits(_mm256_load_si256(p))) == 0) {
        ++p;
    }
    return reinterpret_cast<const char *>(p) + __builtin_ctz(mask);
}

/*
 * Whether the bytes from p to end are plain, 32 at a time (AVX2): UTF-8
 * that is well formed (no overlong form, surrogate, byte that begins no
 * sequence, sequence cut short, character beyond U+10FFFF) is plain, and
 * nothing else is.  Each byte is classed by table lookups on its nibbles
 * and those of the byte before it, which finds every fault of a pair of
 * bytes; whether a byte must continue a sequence of three or four is told
 * by the two and three bytes before it.
 */
namespace check {

/* What a pair of bytes may be wrong in: the bits of the tables below. */
constexpr std::uint8_t kTooShort = 1 << 0;   /* a lead, then no continuation */
constexpr std::uint8_t kTooLong = 1 << 1;    /* ASCII, then a continuation */
constexpr std::uint8_t kOverlong3 = 1 << 2;  /* E0 80..9F */
constexpr std::uint8_t kTooLarge = 1 << 3;   /* F4 90..BF, F5.. */
constexpr std::uint8_t kSurrogate = 1 << 4;  /* ED A0..BF */
constexpr std::uint8_t kOverlong2 = 1 << 5;  /* C0, C1 */
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  /* F0 80..8F */
constexpr std::uint8_t kTwoConts = 1 << 7;   /* a continuation, then one */
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

/* By the high nibble of the first byte of the pair. */
constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong,
    kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};

/* By the low nibble of the first byte. */
constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};

/* By the high nibble of the second byte. */
constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort,
    kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 |
        kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

[[gnu::target("avx2")]] inline __m256i table(const std::uint8_t (&t)[16]) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
    return _mm256_broadcastsi128_si256(half);
}

/* The constants of the check, made once for a text. */
struct Constants {
    __m256i first_high, first_low, second_high;
    __m256i nibble;  /* 0F */
    __m256i third;   /* E0 - 80: a byte two after E0 or more is >= 80 */
    __m256i fourth;  /* F0 - 80 */
    __m256i high;    /* 80 */
    /* A lead byte in the last three that its sequence does not fit in. */
    __m256i ends;
};

[[gnu::target("avx2")]] inline Constants constants() noexcept {
    return {table(kFirstHigh),
            table(kFirstLow),
            table(kSecondHigh),
            _mm256_set1_epi8(0x0F),
            _mm256_set1_epi8(0xE0 - 0x80),
            _mm256_set1_epi8(0xF0 - 0x80),
            _mm256_set1_epi8(static_cast<char>(0x80)),
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, -1,
                             static_cast<char>(0xF0 - 1),
                             static_cast<char>(0xE0 - 1),
                             static_cast<char>(0xC0 - 1))};
}

/*
 * The faults of a block that is not ASCII, whose block before was
 * previous: those of every pair of bytes, and a byte that is or is not
 * the third or fourth of a sequence where its pair says otherwise.
 */
[[gnu::target("avx2")]] inline __m256i faults(const Constants &k,
                                              __m256i previous,
                                              __m256i input) noexcept {
    const __m256i shifted = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, shifted, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, shifted, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, shifted, 13);
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(
                k.first_high,
                _mm256_and_si256(_mm256_srli_epi16(prev1, 4), k.nibble)),
            _mm256_shuffle_epi8(k.first_low, _mm256_and_si256(prev1, k.nibble))),
        _mm256_shuffle_epi8(
            k.second_high,
            _mm256_and_si256(_mm256_srli_epi16(input, 4), k.nibble)));
    const __m256i later =
        _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, k.third),
                                         _mm256_subs_epu8(prev3, k.fourth)),
                         k.high);
    return _mm256_xor_si256(later, pairs);
}

} // namespace check

namespace check {

/* Adds the faults of the block input, whose block before was previous. */
[[gnu::target("avx2")]] inline void step(const Constants &k,
                                         __m256i &previous, __m256i &error,
                                         __m256i input) noexcept {
    if (_mm256_movemask_epi8(input) == 0) {
        /* ASCII: the block before must not have wanted more. */
        error = _mm256_or_si256(error, _mm256_subs_epu8(previous, k.ends));
    } else {
        error = _mm256_or_si256(error, faults(k, previous, input));
    }
    previous = input;
}

} // namespace check

[[gnu::target("avx2")]] bool plain_avx2(const unsigned char *p,
                                        const unsigned char *end) noexcept {
    const check::Constants k = check::constants();
    __m256i previous = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    std::size_t blocks = static_cast<std::size_t>(end - p) / 32;
    for (; blocks >= 2; blocks -= 2, p += 64) {
        const __m256i a =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        check::step(k, previous, error, a);
        check::step(k, previous, error, b);
    }
    if (blocks != 0) {
        check::step(k, previous, error,
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        p += 32;
    }
    /* The rest, and NULs after it: ASCII, which ends any sequence. */
    alignas(32) unsigned char last[32] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    check::step(k, previous, error,
                _mm256_load_si256(reinterpret_cast<const __m256i *>(last)));
    return _mm256_testz_si256(error, error) != 0;
}

using PlainFn = bool (*)(const unsigned char *, const unsigned char *) noexcept;

detail::FindFn choose() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? find_avx2 : find_sse2;
}

PlainFn choose_plain() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? plain_avx2 : plain_from;
}

#else

/* Byte by byte, where there is no block loop for the processor. */
const char *find_bytes(const char *s) noexcept {
    while (*s != '\0' && static_cast<unsigned char>(*s) < 0x80) {
        ++s;
    }
    return s;
}

detail::FindFn choose() noexcept { return find_bytes; }

using PlainFn = bool (*)(const unsigned char *, const unsigned char *) noexcept;

PlainFn choose_plain() noexcept { return plain_from; }

#endif

/* The check of a text beyond ASCII, chosen as find_fn is. */
const PlainFn plain_fn = choose_plain();

/* The check for the bytes from p to end: a short run character by one. */
bool plain_rest(const unsigned char *p, const unsigned char *end) noexcept {
    return end - p < 32 ? plain_from(p, end) : plain_fn(p, end);
}

} // namespace

const detail::FindFn detail::find_fn = choose();

/*
 * A text beyond ASCII is read on from its first such byte for its NUL and
 * its sequences at once, as far as this many bytes: a word or two, as
 * most such texts are, costs no second pass.  A longer text is measured
 * the rest of the way and then checked in blocks.
 */
constexpr std::ptrdiff_t kScanLength = 16;

Measured detail::measure_rest(const char *s, const char *hit) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(hit);
    const auto *limit = p + kScanLength;
    /*
     * Each byte read is before the NUL (a byte that continues a sequence
     * is none), so that nothing beyond the text is read.
     */
    while (p < limit) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == 0) {
                return {static_cast<std::size_t>(
                            p - reinterpret_cast<const unsigned char *>(s)),
                        true};
            }
            ++p;
            continue;
        }
        bool well_formed;
        std::size_t n;
        if (b < 0xC2) {
            well_formed = false;
        } else if (b < 0xE0) {
            well_formed = utf8::is_continuation(p[1]);
            n = 2;
        } else if (b < 0xF0) {
            /* No overlong form, no surrogate. */
            const unsigned char c = p[1];
            well_formed = utf8::is_continuation(c) &&
                          (b != 0xE0 || c >= 0xA0) &&
                          (b != 0xED || c < 0xA0) &&
                          utf8::is_continuation(p[2]);
            n = 3;
        } else if (b < 0xF5) {
            /* No overlong form, nothing beyond U+10FFFF. */
            const unsigned char c = p[1];
            well_formed = utf8::is_continuation(c) &&
                          (b != 0xF0 || c >= 0x90) &&
                          (b != 0xF4 || c < 0x90) &&
                          utf8::is_continuation(p[2]) &&
                          utf8::is_continuation(p[3]);
            n = 4;
        } else {
            well_formed = false;
        }
        if (!well_formed) {
            const char *at = reinterpret_cast<const char *>(p);
            return {static_cast<std::size_t>(at - s) + std::strlen(at), false};
        }
        p += n;
    }
    const char *at = reinterpret_cast<const char *>(p);
    const std::size_t length = static_cast<std::size_t>(at - s) + std::strlen(at);
    return {length,
            plain_rest(p, reinterpret_cast<const unsigned char *>(s) + length)};
}

bool is_plain(const char *text, std::size_t length) noexcept {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + length;
    /* Eight bytes at a time while they are ASCII. */
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
        p += 8;
    }
    return plain_rest(p, end);
}

} // namespace kelto::base::text
