/*
 * escape_test.cpp --
 *
 *     measure_escaped and write_escaped against a plain byte-by-byte model
 *     of the same rules, on random texts made of the sequences that matter
 *     (Tcl's NUL, surrogates alone and in pairs, U+FFFE, stray bytes) at
 *     every length up to past a few blocks, with the block loops of each
 *     instruction set the processor has; and is_xml_name on a
 *     table of names.  The text is held in a block of exactly its size
 *     and the output goes into one of exactly the measured size and the
 *     slack, so that the sanitizer build sees any read or write beyond
 *     them.
 */

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escape.h"
#include "escape_core.h"

namespace kelto::markup {
namespace {

/* The model: what each rule says, one byte at a time. */
struct Model {
    bool refused = false;
    std::size_t offset = 0;
    std::uint32_t code = 0;
    std::string escaped;
};

std::uint32_t three(const std::string &s, std::size_t i) {
    return ((s[i] & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) |
           (s[i + 2] & 0x3Fu);
}

bool cont(const std::string &s, std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

bool surrogate_at(const std::string &s, std::size_t i, bool high) {
    if (i + 3 > s.size() || static_cast<unsigned char>(s[i]) != 0xED ||
        !cont(s, i + 1) || !cont(s, i + 2)) {
        return false;
    }
    const unsigned char b = static_cast<unsigned char>(s[i + 1]);
    return high ? (b >= 0xA0 && b <= 0xAF) : (b >= 0xB0 && b <= 0xBF);
}

Model model(const std::string &s, Context context) {
    Model m;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const char *ref = nullptr;
        switch (b) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\'': ref = "&#39;"; break;
        case '\t': ref = context == Context::Attribute ? "&#9;" : nullptr; break;
        case '\n': ref = context == Context::Attribute ? "&#10;" : nullptr; break;
        case '\r': ref = context == Context::Attribute ? "&#13;" : nullptr; break;
        default: break;
        }
        std::uint32_t refused = UINT32_MAX;
        std::size_t take = 1;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
            refused = b;
        } else if (b == 0xC0 && i + 1 < s.size() &&
                   static_cast<unsigned char>(s[i + 1]) == 0x80) {
            refused = 0;
        } else if (surrogate_at(s, i, true)) {
            if (surrogate_at(s, i + 3, false)) {
                take = 6;
            } else {
                refused = three(s, i);
            }
        } else if (surrogate_at(s, i, false)) {
            refused = three(s, i);
        } else if (b == 0xEF && i + 2 < s.size() &&
                   static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
            refused = three(s, i);
        }
        if (refused != UINT32_MAX) {
            m.refused = true;
            m.offset = i;
            m.code = refused;
            return m;
        }
        if (ref != nullptr) {
            m.escaped += ref;
        } else {
            m.escaped.append(s, i, take);
        }
        i += take;
    }
    return m;
}

/* The pieces random texts are made of. */
const std::vector<std::string> kPieces = {
    "a", "b", " ", "&", "<", ">", "\"", "'", "\t", "\n", "\r",
    "\x01", "\x1f", std::string("\0", 1), "\x7f",
    "\xC0\x80", "\xC0\x81", "\xC0", "\x80",                /* NUL, strays */
    "\xED\xA0\xBD\xED\xB8\x80",                            /* a pair */
    "\xED\xA0\x80", "\xED\xB0\x80", "\xED\x9F\xBF", "\xED", /* surrogates */
    "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xEF\xBC\x8C", "\xEF",
    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
};

struct Kernel;
void expect_like_model(const std::string &text, Context context,
                       const Kernel &kernel);

/* The block loops of each instruction set this processor has. */
struct Kernel {
    Measure (*measure)(std::string_view, Context) noexcept;
    char *(*write)(char *, std::string_view, Context) noexcept;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> all = {{measure_escaped, write_escaped},
                               {detail::measure_sse2, detail::write_sse2}};
#if KELTO_ESCAPE_AVX2
    if (__builtin_cpu_supports("avx2")) {
        all.push_back({detail::measure_avx2, detail::write_avx2});
    }
#endif
    return all;
}

void expect_like_model(const std::string &text, Context context) {
    static const std::vector<Kernel> all = kernels();
    for (const Kernel &k : all) {
        expect_like_model(text, context, k);
    }
}

void expect_like_model(const std::string &text, Context context,
                       const Kernel &kernel) {
    const Model want = model(text, context);
    std::unique_ptr<char[]> held(new char[text.empty() ? 1 : text.size()]);
    std::memcpy(held.get(), text.data(), text.size());
    const std::string_view alone(held.get(), text.size());
    const Measure got = kernel.measure(alone, context);
    ASSERT_EQ(got.refused, want.refused) << testing::PrintToString(text);
    if (want.refused) {
        EXPECT_EQ(got.offset, want.offset) << testing::PrintToString(text);
        EXPECT_EQ(got.code, want.code) << testing::PrintToString(text);
        return;
    }
    ASSERT_EQ(got.length, want.escaped.size()) << testing::PrintToString(text);
    const std::size_t n = static_cast<std::size_t>(got.length);
    std::unique_ptr<char[]> out(new char[n + kWriteSlack]);
    char *end = kernel.write(out.get(), alone, context);
    EXPECT_EQ(std::string(out.get(), end), want.escaped)
        << testing::PrintToString(text);
}

TEST(Escape, RandomTextsAgreeWithTheModel) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 20000; ++round) {
        /* Mostly plain, so that long runs reach the block loops. */
        const int plain = round % 4 == 0 ? 0 : 90;
        std::uniform_int_distribution<int> pick(0, 99);
        std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
        const std::size_t pieces = static_cast<std::size_t>(round % 120);
        std::string text;
        for (std::size_t i = 0; i < pieces; ++i) {
            text += pick(random) < plain ? "x" : kPieces[piece(random)];
        }
        expect_like_model(text, Context::Text);
        expect_like_model(text, Context::Attribute);
    }
}

TEST(Escape, EveryPieceAtEveryPlaceOfLongTexts) {
    for (const std::string &p : kPieces) {
        for (std::size_t n : {15u, 16u, 17u, 31u, 32u, 33u, 64u, 70u}) {
            for (std::size_t at = 0; at <= n; ++at) {
                std::string text(n, 'x');
                text.insert(at, p);
                expect_like_model(text, Context::Text);
                expect_like_model(text, Context::Attribute);
            }
        }
    }
}

/*
 * Every length up to past three blocks of the widest kernel, so that the
 * last bytes, fewer than a block, come in every number after none, one
 * and more whole blocks; with a reference, a refused character or a pair
 * at every place, and with every byte replaced, in and before them.
 */
TEST(Escape, EveryLengthWithEachKindAtEveryPlace) {
    const std::string kinds[] = {
        "&", "\"", "\n", "\x01", "\xC0\x80", "\xED\xA0\xBD\xED\xB8\x80",
        "\xEF\xBF\xBF"};
    for (std::size_t n = 0; n <= 100; ++n) {
        for (const std::string &kind : kinds) {
            for (std::size_t at = 0; at <= n; ++at) {
                std::string text(n, 'x');
                text.insert(at, kind);
                expect_like_model(text, Context::Text);
                expect_like_model(text, Context::Attribute);
            }
        }
        const std::string all(n, '<');
        expect_like_model(all, Context::Text);
        std::string mixed;
        for (std::size_t i = 0; i < n; ++i) {
            mixed += "&<>\"'\t\na"[i % 9];
        }
        expect_like_model(mixed, Context::Text);
        expect_like_model(mixed, Context::Attribute);
    }
}

TEST(Escape, LongTextsOfOnePieceRepeated) {
    for (const std::string &p : kPieces) {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            text += i % 3 == 0 ? p : "xy";
        }
        expect_like_model(text, Context::Text);
        expect_like_model(text, Context::Attribute);
    }
}

TEST(Escape, NothingToReplaceMeasuresTheTextItself) {
    const std::string text = std::string(1000, 'x') + "\xC3\xA9\n\t";
    const Measure m = measure_escaped(text, Context::Text);
    EXPECT_FALSE(m.refused);
    EXPECT_EQ(m.length, text.size());
    EXPECT_EQ(measure_escaped(text, Context::Attribute).length,
              text.size() + 7);
}

TEST(XmlName, Table) {
    const char *const good[] = {
        "a", "A", "_", ":", "xml:lang", "a-b.c_9", "h1", "\xC3\xA9t\xC3\xA9",
        "\xE4\xB8\xAD", "a\xC2\xB7", "a\xCC\x80", "\xF0\x90\x80\x80",
        "\xED\xA0\x80\xED\xB0\x80",  /* U+10000 as Tcl 8 holds it */
    };
    for (const char *name : good) {
        EXPECT_TRUE(is_xml_name(name)) << testing::PrintToString(name);
    }
    const char *const bad[] = {
        "", "1a", "-a", ".a", "a b", "a=b", "a\"", "<a", "a>", "a/",
        "\xC2\xB7", "\xCC\x80", "\xC3\x97", "a\xC0\x80", "\x80", "a\xC3",
        "\xED\xA0\x80", "\xEF\xBF\xBE", "\xE0\x80\x81", "\xF4\x90\x80\x80",
    };
    for (const char *name : bad) {
        EXPECT_FALSE(is_xml_name(name)) << testing::PrintToString(name);
    }
}

} // namespace
} // namespace kelto::markup
