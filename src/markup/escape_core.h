/*
 * escape_core.h --
 *
 *     The escaping core's loops, once, for blocks of any width: measuring
 *     (escape.h's measure_escaped), writing (write_escaped), escaping and
 *     checking in one pass (escape_some) and finding the run that needs
 *     nothing (plain_prefix), a block at a time, over the operations on a
 *     block that each instruction set gives (escape.cpp for SSE2,
 *     escape_avx2.cpp for AVX2, escape_avx512.cpp for AVX-512), and the
 *     tables, the byte-wise loops and the look at a byte that may begin a
 *     character XML cannot carry that every width shares.  Included by
 *     the files that hold the operations of each instruction set;
 *     everything here has internal linkage, so that each of them has its
 *     own copy, compiled for its instructions.
 *
 *     The operations of a block, V (one struct per instruction set):
 *
 *         V::kWidth              the bytes of a block (at most 64)
 *         V::Vector              a block in a register
 *         V::load(p), V::store(p, v)
 *         V::Classes<C>(v)       what measuring needs of block v:
 *             looks()            not zero where a byte needs a look of
 *                                its own (a control character other than
 *                                tab, line feed and carriage return, or
 *                                the first byte of Tcl's NUL, a
 *                                surrogate, U+FFFE or U+FFFF): by byte,
 *                                or as bits
 *             marked()           the bits of the bytes that need a look or
 *                                are replaced
 *             extras()           by byte, what its reference adds (valid
 *                                where no byte needs a look)
 *         V::any(l), V::either(a, b)
 *                                whether looks() has a byte or bit not
 *                                zero; the or of two
 *         V::zero(), V::add_bytes(a, b), V::add(sums, extras),
 *         V::total(sums)         running sums of the extras
 *         V::replaced<C>(v)      the bits of the bytes writing replaces
 *         V::look_bits<C>(v)     the bits of the bytes that need a look
 *         V::plain<C>(v)         true when no byte of v is marked (false
 *                                maybe when none is): a first look
 *                                that costs less
 *         V::plain2<C>(a, b)     the same of two blocks at once
 */

#ifndef KELTO_MARKUP_ESCAPE_CORE_H
#define KELTO_MARKUP_ESCAPE_CORE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../base/utf8.h"
#include "escape.h"

namespace kelto::markup {

namespace detail {

/* The loops of one instruction set (escape.cpp chooses). */
struct Kernels {
    Measure (*measure)(std::string_view, Context) noexcept;
    char *(*write)(char *, std::string_view, Context) noexcept;
    Escaped (*escape)(char *, char *, std::string_view, Context,
                      Expect) noexcept;
    std::size_t (*prefix)(std::string_view, Context) noexcept;
};

/* Byte by byte, on every processor. */
extern const Kernels kBytesKernels;
/* SSE2 blocks of 16 bytes (x86-64), AVX2 of 32, AVX-512 of 64. */
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;

/* The loops in use: the widest the processor has, unless use_kernels. */
const Kernels &kernels() noexcept;

enum class Isa { Best, Bytes, Sse2, Avx2, Avx512 };

/*
 * Puts the loops of isa in use for the whole process (Best: the widest
 * the processor has), so that the tests run every set through the
 * commands too; false, and nothing changed, when this build or processor
 * has none.  Not exported: the library's tests link its objects.
 */
bool use_kernels(Isa isa) noexcept;

} // namespace detail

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

/*
 * Looks at the kCheck byte at p and moves p past what it has looked at.
 * Returns the code point of a character that XML cannot carry, or -1.
 * A byte that begins no sequence of interest is a character of its own.
 * The characters are read by the parts of the one reader (base/utf8.h)
 * that these lead bytes need, not by the whole reader: the loops call
 * this for every such byte.
 */
inline long check(const unsigned char *&p, const unsigned char *end) {
    namespace utf8 = base::utf8;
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
        if (utf8::is_tcl_nul(p, end)) {
            return 0;
        }
    } else if (b == 0xED) {
        if (utf8::is_high_surrogate(p, end)) {
            if (utf8::is_low_surrogate(p + 3, end)) {
                p += 6;  /* a pair: one character beyond U+FFFF */
                return -1;
            }
            return long(utf8::decode3(p));
        }
        if (utf8::is_low_surrogate(p, end)) {
            return long(utf8::decode3(p));
        }
    } else if (b == 0xEF) {
        if (end - p >= 3 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
            return long(utf8::decode3(p));
        }
    }
    ++p;
    return -1;
}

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

/*
 * Both tables above in one, for the byte-wise loop: what a byte adds, or
 * kLookAt for a byte that needs a look (tab, line feed and carriage
 * return, which need none in text, add nothing there).
 */
constexpr unsigned char kLookAt = 0xFF;

constexpr Extras bytes_for(Context context) {
    Extras bytes = extras_for(context);
    const Kinds kinds = kinds_for(context);
    for (unsigned b = 0; b < 256; ++b) {
        if (kinds[b] == kCheck && b != '\t' && b != '\n' && b != '\r') {
            bytes[b] = kLookAt;
        }
    }
    return bytes;
}

constexpr Extras kBytes[] = {bytes_for(Context::Text),
                             bytes_for(Context::Attribute)};

/*
 * What writing puts for a byte, padded to eight bytes so that it is
 * stored in one move: its reference, or the byte itself (length 1).
 */
struct Padded {
    char text[8];
    std::size_t length;
};

using PaddedReferences = std::array<Padded, 256>;

constexpr PaddedReferences padded_for(Context context) {
    PaddedReferences padded{};
    for (unsigned b = 0; b < 256; ++b) {
        const Reference r = reference_for(b, context);
        if (r.length == 0) {
            padded[b].text[0] = static_cast<char>(b);
            padded[b].length = 1;
            continue;
        }
        for (std::size_t i = 0; i < r.length; ++i) {
            padded[b].text[i] = r.text[i];
        }
        padded[b].length = r.length;
    }
    return padded;
}

constexpr PaddedReferences kPadded[] = {padded_for(Context::Text),
                                        padded_for(Context::Attribute)};

/*
 * Writes what the byte at p becomes, eight bytes at once; the output has
 * room for them (kWriteSlack).
 */
template <Context C>
inline char *put_padded(char *out, const char *p) {
    const Padded &r = kPadded[index_of(C)][static_cast<unsigned char>(*p)];
    std::memcpy(out, r.text, 8);
    return out + r.length;
}

/* Writes the n bytes at p one at a time, through the padded table. */
template <Context C>
inline char *put_bytes(char *out, const char *p, std::ptrdiff_t n) {
    for (const char *const end = p + n; p < end; ++p) {
        out = put_padded<C>(out, p);
    }
    return out;
}

/*
 * The state of one measuring: the text, how far it has been read, the
 * escaped length so far and the first refusal.
 */
template <Context C>
struct Scan {
    const unsigned char *begin;
    const unsigned char *p;
    const unsigned char *end;
    std::uint64_t length;
    Measure refusal;

    explicit Scan(std::string_view text)
        : begin(reinterpret_cast<const unsigned char *>(text.data())),
          p(begin), end(begin + text.size()), length(text.size()),
          refusal{} {}

    /* Looks at the kCheck byte at q, moving p past it; false on a refusal. */
    bool look(const unsigned char *q) {
        p = q;
        const long code = check(p, end);
        if (code < 0) {
            return true;
        }
        refusal = {true, 0, std::size_t(q - begin), std::uint32_t(code)};
        return false;
    }

    /*
     * The bytes of the width-byte block at at whose bits are set in mask;
     * every byte of the block that needs more than a copy, and has not
     * been read yet, has its bit.  Leaves p past the block, or past a
     * sequence that reaches beyond it.
     */
    bool block(const unsigned char *at, std::uint64_t mask, int width) {
        p = at + width;
        while (mask != 0) {
            const unsigned char *q = at + __builtin_ctzll(mask);
            mask &= mask - 1;
            if (kKinds[index_of(C)][*q] == kReplace) {
                length += kExtras[index_of(C)][*q];
                continue;
            }
            if (!look(q)) {
                return false;
            }
            /* A sequence looked at as a whole hides the bytes it holds. */
            const std::ptrdiff_t past = p - at;
            if (past >= width) {
                return true;
            }
            mask &= ~std::uint64_t(0) << past;
            p = at + width;
        }
        return true;
    }

    /*
     * The rest of the text, byte by byte, one table lookup a byte: four
     * at a time while none of them needs a look (what a byte adds is at
     * most 5, kLookAt has the high bit).
     */
    Measure rest() {
        const Extras &bytes = kBytes[index_of(C)];
        while (end - p >= 4) {
            const unsigned e0 = bytes[p[0]], e1 = bytes[p[1]];
            const unsigned e2 = bytes[p[2]], e3 = bytes[p[3]];
            if (((e0 | e1 | e2 | e3) & 0x80) != 0) {
                break;
            }
            length += e0 + e1 + e2 + e3;
            p += 4;
        }
        while (p < end) {
            const unsigned char e = kBytes[index_of(C)][*p];
            if (e == kLookAt) {
                if (!look(p)) {
                    return refusal;
                }
                continue;
            }
            length += e;
            ++p;
        }
        return {false, length, 0, 0};
    }
};

/*
 * The state of one pass that escapes and checks at once: the text, how
 * far it has been read, the end of what has been written, and the first
 * refusal.
 */
template <Context C>
struct Pass {
    const unsigned char *begin;
    const unsigned char *p;
    const unsigned char *end;
    char *out;
    Measure refusal;

    Pass(char *to, std::string_view text)
        : begin(reinterpret_cast<const unsigned char *>(text.data())),
          p(begin), end(begin + text.size()), out(to), refusal{} {}

    /*
     * Escapes the bytes from p up to stop, one at a time; false on a
     * refusal.  A sequence looked at as a whole (a pair of surrogates)
     * may end beyond stop, up to 5 bytes, copied as it is.
     */
    [[gnu::noinline]] bool bytes(const unsigned char *stop) {
        while (p < stop) {
            if (kKinds[index_of(C)][*p] != kCheck) {
                out = put_padded<C>(out, reinterpret_cast<const char *>(p));
                ++p;
                continue;
            }
            const unsigned char *const q = p;
            const long code = check(p, end);
            if (code >= 0) {
                refusal = {true, 0, std::size_t(q - begin),
                           std::uint32_t(code)};
                return false;
            }
            for (const unsigned char *r = q; r < p; ++r) {
                *out++ = static_cast<char>(*r);
            }
        }
        return true;
    }

    Escaped result() const {
        return {std::size_t(p - begin), out, refusal};
    }
};

/* One pass byte by byte, with the room that escape_some asks for. */
template <Context C>
Escaped escape_bytes(char *out, char *limit, std::string_view text) {
    Pass<C> pass(out, text);
    while (pass.end - pass.p > 0) {
        /* A piece that surely fits, and the sequence it may end in. */
        std::ptrdiff_t take =
            (limit - pass.out) / std::ptrdiff_t(kMaxGrowth);
        if (take <= 0) {
            break;
        }
        if (take > pass.end - pass.p) {
            take = pass.end - pass.p;
        }
        if (!pass.bytes(pass.p + take)) {
            break;
        }
    }
    return pass.result();
}

/*
 * The bytes at the start of text that need neither a reference nor a
 * look (in text, tab, line feed and carriage return need neither).
 */
template <Context C>
std::size_t prefix_bytes(std::string_view text) {
    const auto *const begin =
        reinterpret_cast<const unsigned char *>(text.data());
    const auto *p = begin;
    const auto *const end = p + text.size();
    while (p < end && kBytes[index_of(C)][*p] == 0) {
        ++p;
    }
    return std::size_t(p - begin);
}

/* The bits of the first n bytes of a block, n below 64. */
constexpr std::uint64_t first_bits(std::ptrdiff_t n) {
    return (std::uint64_t(1) << n) - 1;
}

/* The loops over blocks of V::kWidth bytes. */
template <class V>
struct Blocks {
    static constexpr std::ptrdiff_t kWidth = V::kWidth;
    using Vector = typename V::Vector;

    /*
     * A block in which at least this many bytes are replaced is written
     * byte by byte through the padded table: one move a byte costs less
     * than a run moved between every two references.
     */
    static constexpr int kDense = kWidth == 64 ? 16 : 8;

    /*
     * Room that a block's escaped form surely fits in, and the sequence
     * its last byte may begin.
     */
    static constexpr std::ptrdiff_t kBlockRoom =
        std::ptrdiff_t(kMaxGrowth) * kWidth + 8;

    template <Context C>
    static Measure measure(std::string_view text) noexcept {
        Scan<C> scan(text);
        if (scan.end - scan.p < kWidth) {
            return scan.rest();
        }
        using Classes = typename V::template Classes<C>;
        Vector sums = V::zero();
        /*
         * Two blocks a turn while neither has a byte that needs a look:
         * one test and one sum for both (what a byte adds is at most 5,
         * so two of them fit a byte).
         */
        while (scan.end - scan.p >= 2 * kWidth) {
            const Classes a(V::load(scan.p));
            const Classes b(V::load(scan.p + kWidth));
            if (V::any(V::either(a.looks(), b.looks()))) {
                break;
            }
            sums = V::add(sums, V::add_bytes(a.extras(), b.extras()));
            scan.p += 2 * kWidth;
        }
        while (scan.end - scan.p >= kWidth) {
            const Classes c(V::load(scan.p));
            if (V::any(c.looks())) {
                if (!scan.block(scan.p, c.marked(), int(kWidth))) {
                    return scan.refusal;
                }
                continue;
            }
            sums = V::add(sums, c.extras());
            scan.p += kWidth;
        }
        scan.length += V::total(sums);
        /*
         * The last bytes, fewer than a block: the block that ends with
         * the text, without the bits of the bytes already read.
         */
        const std::ptrdiff_t left = scan.end - scan.p;
        if (left > 0) {
            const unsigned char *const at = scan.end - kWidth;
            const Classes c(V::load(at));
            if (!scan.block(at, c.marked() & ~first_bits(kWidth - left),
                            int(kWidth))) {
                return scan.refusal;
            }
        }
        return {false, scan.length, 0, 0};
    }

    /*
     * Writes the first n bytes of the block v, which is held at p too, to
     * out, and returns the end of what it wrote.  The block is stored
     * whole; each reference is then stored eight bytes at once and the
     * block's bytes after it moved a block at once to follow it: up to a
     * block beyond the end of what the block becomes, which kWriteSlack
     * allows for, and read from up to a block beyond the block.
     */
    template <Context C>
    [[gnu::always_inline]] static char *block(char *out, const char *p,
                                              Vector v, std::ptrdiff_t n) {
        V::store(out, v);
        std::uint64_t m = V::template replaced<C>(v);
        if (n < kWidth) {
            m &= first_bits(n);
        }
        return replace<C>(out, p, m, n);
    }

    /*
     * The rest of block(), for the block at p already stored at out and
     * the bits m of the bytes of its first n that are replaced.
     */
    template <Context C>
    [[gnu::always_inline]] static char *replace(char *out, const char *p,
                                                std::uint64_t m,
                                                std::ptrdiff_t n) {
        if (m == 0) {
            return out + n;
        }
        if (__builtin_popcountll(m) >= kDense) {
            if (n == kWidth) {
                for (std::ptrdiff_t i = 0; i < kWidth; i += 4) {
                    out = put_padded<C>(out, p + i);
                    out = put_padded<C>(out, p + i + 1);
                    out = put_padded<C>(out, p + i + 2);
                    out = put_padded<C>(out, p + i + 3);
                }
                return out;
            }
            return put_bytes<C>(out, p, n);
        }
        /*
         * out is where the byte at p goes, less what the references so far
         * have added: the byte at p + i goes to out + i.
         */
        do {
            const int i = __builtin_ctzll(m);
            m &= m - 1;
            const Padded &r =
                kPadded[index_of(C)][static_cast<unsigned char>(p[i])];
            std::memcpy(out + i, r.text, 8);
            out += r.length - 1;
            V::store(out + i + 1, V::load(p + i + 1));
        } while (m != 0);
        return out + n;
    }

    /*
     * Copies the n bytes at p, the last fewer than two blocks of a text
     * of a block or more, into a buffer of three blocks, with at least a
     * block of the buffer after them, and returns where they start.  Only
     * whole blocks of the text are moved.
     */
    static const char *copy_last(char *buffer, const char *p,
                                 std::ptrdiff_t n) {
        if (n >= kWidth) {
            V::store(buffer, V::load(p));
            V::store(buffer + n - kWidth, V::load(p + n - kWidth));
            return buffer;
        }
        /* The block that ends with the text, to end at buffer + kWidth + n. */
        V::store(buffer + n, V::load(p + n - kWidth));
        return buffer + kWidth;
    }

    template <Context C>
    static char *write(char *out, std::string_view text) noexcept {
        const char *p = text.data();
        const char *const end = p + text.size();
        if (end - p < kWidth) {
            /* Fewer bytes than a block: too few to gain from one. */
            return put_bytes<C>(out, p, end - p);
        }
        /*
         * A block's runs are moved from memory a block at a time, so the
         * loop reads up to a block beyond the block it writes: it runs
         * while two blocks are left.
         */
        while (end - p >= 2 * kWidth) {
            out = block<C>(out, p, V::load(p), kWidth);
            p += kWidth;
        }
        /* The last bytes, fewer than two blocks, from a copy. */
        const std::ptrdiff_t left = end - p;
        if (left == 0) {
            return out;
        }
        alignas(64) char buffer[3 * kWidth];
        const char *const last = copy_last(buffer, p, left);
        const std::ptrdiff_t first = left < kWidth ? left : kWidth;
        out = block<C>(out, last, V::load(last), first);
        if (left > kWidth) {
            out = block<C>(out, last + kWidth, V::load(last + kWidth),
                           left - kWidth);
        }
        return out;
    }

    /*
     * Escapes and checks text in one pass into [out, limit), a block at a
     * time while a block's escaped form surely fits (escape_some).  A
     * block with a byte that needs a look goes byte by byte.  The last
     * bytes, fewer than two blocks, are read from a copy, as write reads
     * them, unless one of them needs a look.
     */
    template <Context C, Expect E>
    static Escaped escape(char *out, char *limit,
                          std::string_view text) noexcept {
        Pass<C> s(out, text);
        if (s.end - s.p < kWidth) {
            return escape_bytes<C>(out, limit, text);
        }
        /* Kept in registers: the pass has them only around a look. */
        const char *p = reinterpret_cast<const char *>(s.p);
        const char *const end = reinterpret_cast<const char *>(s.end);
        char *o = s.out;
        while (end - p >= 2 * kWidth && limit - o >= kBlockRoom) {
            const Vector v = V::load(p);
            /*
             * Two blocks that need nothing at once, where they are and
             * text has little to replace: one test of both (text with
             * more would mostly pay for a second look).
             */
            if (E == Expect::Few && end - p >= 3 * kWidth &&
                limit - o >= 2 * kBlockRoom) {
                const Vector w = V::load(p + kWidth);
                if (V::template plain2<C>(v, w)) {
                    V::store(o, v);
                    V::store(o + kWidth, w);
                    o += 2 * kWidth;
                    p += 2 * kWidth;
                    continue;
                }
            }
            if (V::template plain<C>(v)) {
                V::store(o, v);
                o += kWidth;
                p += kWidth;
                continue;
            }
            if (V::template look_bits<C>(v) != 0) {
                s.p = reinterpret_cast<const unsigned char *>(p);
                s.out = o;
                if (!s.bytes(s.p + kWidth)) {
                    return s.result();
                }
                p = reinterpret_cast<const char *>(s.p);
                o = s.out;
                continue;
            }
            V::store(o, v);
            o = replace<C>(o, p, V::template replaced<C>(v), kWidth);
            p += kWidth;
        }
        s.p = reinterpret_cast<const unsigned char *>(p);
        s.out = o;
        if (end - p >= 2 * kWidth) {
            return s.result();
        }
        const std::ptrdiff_t left = s.end - s.p;
        if (left == 0 || limit - s.out < std::ptrdiff_t(kMaxGrowth) * left) {
            return s.result();
        }
        alignas(64) char buffer[3 * kWidth];
        const char *const last =
            copy_last(buffer, reinterpret_cast<const char *>(s.p), left);
        const std::ptrdiff_t first = left < kWidth ? left : kWidth;
        const Vector a = V::load(last);
        const Vector b = V::load(last + kWidth);
        std::uint64_t looks = V::template look_bits<C>(a);
        if (first < kWidth) {
            looks &= first_bits(first);
        }
        if (left > kWidth) {
            looks |= V::template look_bits<C>(b) & first_bits(left - kWidth);
        }
        if (looks != 0) {
            s.bytes(s.end);
            return s.result();
        }
        s.out = block<C>(s.out, last, a, first);
        if (left > kWidth) {
            s.out = block<C>(s.out, last + kWidth, b, left - kWidth);
        }
        s.p = s.end;
        return s.result();
    }

    /* The bytes at the start of text that need nothing (plain_prefix). */
    template <Context C>
    static std::size_t prefix(std::string_view text) noexcept {
        const char *const begin = text.data();
        const char *p = begin;
        const char *const end = p + text.size();
        if (end - p < kWidth) {
            return prefix_bytes<C>(text);
        }
        using Classes = typename V::template Classes<C>;
        while (end - p >= 2 * kWidth) {
            if (!V::template plain2<C>(V::load(p), V::load(p + kWidth))) {
                const std::uint64_t a = Classes(V::load(p)).marked();
                if (a != 0) {
                    return std::size_t(p - begin) + __builtin_ctzll(a);
                }
                const std::uint64_t b = Classes(V::load(p + kWidth)).marked();
                if (b != 0) {
                    return std::size_t(p - begin) + kWidth +
                           __builtin_ctzll(b);
                }
            }
            p += 2 * kWidth;
        }
        if (end - p >= kWidth) {
            const std::uint64_t a = Classes(V::load(p)).marked();
            if (a != 0) {
                return std::size_t(p - begin) + __builtin_ctzll(a);
            }
            p += kWidth;
        }
        const std::ptrdiff_t left = end - p;
        if (left > 0) {
            const std::uint64_t a =
                Classes(V::load(end - kWidth)).marked() >> (kWidth - left);
            if (a != 0) {
                return std::size_t(p - begin) + __builtin_ctzll(a);
            }
        }
        return text.size();
    }

    static Escaped escape_for(char *out, char *limit, std::string_view text,
                              Context context, Expect expect) noexcept {
        constexpr Context kText = Context::Text;
        constexpr Context kValue = Context::Attribute;
        if (expect == Expect::Few) {
            return context == kText
                       ? escape<kText, Expect::Few>(out, limit, text)
                       : escape<kValue, Expect::Few>(out, limit, text);
        }
        return context == kText
                   ? escape<kText, Expect::Some>(out, limit, text)
                   : escape<kValue, Expect::Some>(out, limit, text);
    }

    static std::size_t prefix_for(std::string_view text,
                                  Context context) noexcept {
        return context == Context::Text ? prefix<Context::Text>(text)
                                        : prefix<Context::Attribute>(text);
    }

    static constexpr detail::Kernels kernels() {
        return {measure_for, write_for, escape_for, prefix_for};
    }

    static Measure measure_for(std::string_view text,
                               Context context) noexcept {
        return context == Context::Text ? measure<Context::Text>(text)
                                        : measure<Context::Attribute>(text);
    }

    static char *write_for(char *out, std::string_view text,
                           Context context) noexcept {
        return context == Context::Text
                   ? write<Context::Text>(out, text)
                   : write<Context::Attribute>(out, text);
    }
};

} // namespace

} // namespace kelto::markup

#endif
