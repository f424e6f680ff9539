/*
 * text_test.cpp --
 *
 *     Text that leaves the package (base/text.h): a table of what Tcl's
 *     forms are written as, and the measure of a text against what it is
 *     written as (a text is plain exactly when it leaves as it is), for
 *     every short run of the bytes at the edges of UTF-8, alone and in
 *     texts long enough for the block loops, across the edges of their
 *     blocks; and texts that end where the memory ends, at every distance
 *     from an aligned block.  Each text sits in a block of exactly its
 *     size, so that the sanitizer build sees a read beyond its end.
 */

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#define KELTO_TEST_MMAP 1
#endif

namespace kelto::base::text {
namespace {

/* What the text leaves as. */
std::string written(const std::string &text) {
    std::string out;
    to_utf8(text.data(), text.size(),
            [&out](const char *run, std::size_t n) { out.append(run, n); });
    return out;
}

/* The measure of text, held NUL-terminated in a block of its size. */
Measured measured(const std::string &text) {
    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    return measure(block.get());
}

/* Whether text is plain, held in a block of exactly its size. */
bool plain_alone(const std::string &text) {
    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.data(), text.size());
    return is_plain(block.get(), text.size());
}

struct Case {
    std::string text;
    std::string out;
};

TEST(TextWritten, Table) {
    const std::string nul("\0", 1);
    const Case cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
        {"a\xC0\x80" "b", "a" + nul + "b"},                 /* Tcl's NUL */
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  /* a pair */
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          /* Tcl 9's form */
        {"\xED\xAF\xBF\xED\xBF\xBF", "\xF4\x8F\xBF\xBF"},  /* U+10FFFF */
        {"x\xED\xA0\x80y", "x\xEF\xBF\xBDy"},              /* high alone */
        {"\xED\xB0\x80", "\xEF\xBF\xBD"},                  /* low alone */
        {"\xED\xB8\x80\xED\xA0\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},                  /* U+D7FF */
        {"\xFF\xFE\x80 \xC3", "\xC3\xBF\xC3\xBE\xC2\x80 \xC3\x83"},
        {"\xC0\x81", "\xC3\x80\xC2\x81"},                  /* overlong */
        {"\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF"},
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"\xE4\xB8", "\xC3\xA4\xC2\xB8"},                  /* cut short */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(written(c.text), c.out) << testing::PrintToString(c.text);
        const bool plain = c.text == c.out;
        EXPECT_EQ(plain_alone(c.text), plain) << testing::PrintToString(c.text);
        const Measured m = measured(c.text);
        EXPECT_EQ(m.length, c.text.size()) << testing::PrintToString(c.text);
        EXPECT_EQ(m.plain, plain) << testing::PrintToString(c.text);
    }
}

/* The bytes at the edges of UTF-8's ranges, NUL left out. */
const unsigned char kEdges[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
                                0xF3, 0xF4, 0xF5, 0xFF};

/*
 * Every run of up to four edge bytes, alone and at three places in texts
 * of ASCII and of two-byte characters that are long enough for two
 * blocks (a run of four across the edge of a block only): plain exactly
 * when it leaves as it is.
 */
TEST(TextMeasured, EveryShortRunAgainstWhatItLeavesAs) {
    const std::string ascii(64, 'a');
    std::string twos;
    while (twos.size() < 64) {
        twos += "\xC3\xA9";
    }
    const std::string wide = twos;
    const std::size_t places[] = {0, 30, 33};
    std::vector<unsigned char> run;
    long checked = 0;
    const std::size_t n = sizeof kEdges;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i) {
            count *= n;
        }
        for (std::size_t k = 0; k < count; ++k) {
            std::string bytes;
            for (std::size_t i = 0, rest = k; i < length; ++i, rest /= n) {
                bytes += static_cast<char>(kEdges[rest % n]);
            }
            std::vector<std::string> texts = {bytes};
            for (const std::string *around : {&ascii, &wide}) {
                for (std::size_t at : places) {
                    /* Runs of four across the edge of a block only. */
                    if (length < 4 || at == 30) {
                        texts.push_back(around->substr(0, at) + bytes +
                                        around->substr(at));
                    }
                }
            }
            for (const std::string &text : texts) {
                const bool plain = written(text) == text;
                ASSERT_EQ(plain_alone(text), plain)
                    << testing::PrintToString(text);
                const Measured m = measured(text);
                ASSERT_EQ(m.length, text.size());
                ASSERT_EQ(m.plain, plain) << testing::PrintToString(text);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000000);
}

#if KELTO_TEST_MMAP
/*
 * Texts whose NUL is the last byte before memory that cannot be read, of
 * every length up to 300 (the block loops read whole aligned blocks, and
 * must not read into the next page).
 */
TEST(TextMeasured, TextsThatEndWhereTheMemoryEnds) {
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, static_cast<std::size_t>(2 * page),
                     PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                     0);
    ASSERT_NE(map, MAP_FAILED);
    char *base = static_cast<char *>(map);
    ASSERT_EQ(mprotect(base + page, static_cast<std::size_t>(page), PROT_NONE),
              0);
    char *end = base + page - 1;
    for (std::size_t length = 0; length <= 300; ++length) {
        char *s = end - length;
        std::memset(s, 'x', length);
        *end = '\0';
        Measured m = measure(s);
        EXPECT_EQ(m.length, length);
        EXPECT_TRUE(m.plain);
        if (length >= 2) {
            s[0] = '\xC3';
            s[1] = '\xA9';
            m = measure(s);
            EXPECT_EQ(m.length, length);
            EXPECT_TRUE(m.plain);
            s[1] = 'x';
            EXPECT_FALSE(measure(s).plain);
        }
    }
    munmap(map, static_cast<std::size_t>(2 * page));
}
#endif

} // namespace
} // namespace kelto::base::text
