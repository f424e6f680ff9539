/*
 * utf8_test.cpp --
 *
 *     The reader of Tcl's string form (base/utf8.h): a table of the
 *     sequences at its edges (Tcl's NUL, overlong forms, surrogates alone
 *     and in pairs, the ends of the four-byte range, sequences cut short
 *     by the end of the text), and every code point written the ways Tcl
 *     holds it and read back.  Each text sits in a block of exactly its
 *     size, so that the sanitizer build sees a read beyond its end.
 */

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace kelto::base::utf8 {
namespace {

/* Reads the first character of bytes, held in a block of its size. */
Character read_alone(const std::string &bytes) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return read(block.get(), block.get() + bytes.size());
}

struct Case {
    std::string bytes;
    std::uint32_t code;
    std::size_t length;
    bool alone;
};

TEST(Utf8Read, Table) {
    const Case cases[] = {
        {"A", 'A', 1, false},
        {std::string("\0", 1), 0, 1, false},
        {"\x7F", 0x7F, 1, false},
        {"\xC0\x80", 0, 2, false},             /* Tcl's NUL */
        {"\xC0\x81", 0xC0, 1, true},           /* overlong */
        {"\xC1\xBF", 0xC1, 1, true},           /* overlong */
        {"\xC2\x80", 0x80, 2, false},
        {"\xDF\xBF", 0x7FF, 2, false},
        {"\xC3", 0xC3, 1, true},               /* cut short by the end */
        {"\xC3" "A", 0xC3, 1, true},
        {"\xE0\x9F\xBF", 0xE0, 1, true},       /* overlong */
        {"\xE0\xA0\x80", 0x800, 3, false},
        {"\xE4\xB8\xAD", 0x4E2D, 3, false},
        {"\xE4\xB8", 0xE4, 1, true},
        {"\xED\x9F\xBF", 0xD7FF, 3, false},
        {"\xED\xA0\x80", 0xD800, 3, false},    /* a surrogate alone */
        {"\xED\xB0\x80", 0xDC00, 3, false},
        {"\xED\xA0\xBD\xED\xB8\x80", 0x1F600, 6, false},  /* a pair */
        {"\xED\xAF\xBF\xED\xBF\xBF", 0x10FFFF, 6, false},
        {"\xED\xA0\xBD\xED\xA0\x80", 0xD83D, 3, false},   /* high, high */
        {"\xED\xB8\x80\xED\xA0\xBD", 0xDE00, 3, false},   /* low, high */
        {"\xED\xA0\xBD\xED\xB8", 0xD83D, 3, false},       /* low cut short */
        {"\xEF\xBF\xBF", 0xFFFF, 3, false},
        {"\xEF\xBF", 0xEF, 1, true},
        {"\xF0\x90\x80\x80", 0x10000, 4, false},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, false},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, false},
        {"\xF0\x8F\xBF\xBF", 0xF0, 1, true},   /* overlong */
        {"\xF4\x90\x80\x80", 0xF4, 1, true},   /* beyond U+10FFFF */
        {"\xF0\x9F\x98", 0xF0, 1, true},
        {"\xF0\x9F\x98" "A", 0xF0, 1, true},
        {"\xF5\x80\x80\x80", 0xF5, 1, true},
        {"\x80", 0x80, 1, true},               /* a stray continuation */
        {"\xBF\xBF", 0xBF, 1, true},
        {"\xFF", 0xFF, 1, true},
    };
    for (const Case &c : cases) {
        const Character got = read_alone(c.bytes);
        EXPECT_EQ(got.code, c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.alone(), c.alone) << testing::PrintToString(c.bytes);
    }
}

/* c in UTF-8, beyond U+FFFF in four bytes. */
std::string utf8_of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Utf8Read, EveryCodePointAsTclHoldsIt) {
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        /* Tcl 9's form; NUL is C0 80 in both. */
        const std::string nine = c == 0 ? std::string("\xC0\x80") : utf8_of(c);
        const Character got = read_alone(nine);
        ASSERT_EQ(got.code, c);
        ASSERT_EQ(got.length, nine.size());
        ASSERT_FALSE(got.alone());
        if (c > 0xFFFF) {
            /* Tcl 8's: the surrogates, three bytes each. */
            ASSERT_EQ(high_surrogate(c) & 0xFC00u, 0xD800u);
            ASSERT_EQ(low_surrogate(c) & 0xFC00u, 0xDC00u);
            const std::string eight =
                utf8_of(high_surrogate(c)) + utf8_of(low_surrogate(c));
            const Character pair = read_alone(eight);
            ASSERT_EQ(pair.code, c);
            ASSERT_EQ(pair.length, 6u);
        }
    }
}

} // namespace
} // namespace kelto::base::utf8
