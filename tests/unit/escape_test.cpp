/*
 * escape_test.cpp --
 *
 *     measure_escaped, write_escaped, escape_some (expecting some or few
 *     characters to replace) and plain_prefix against a plain
 *     byte-by-byte model of the same rules, on random texts made of the
 *     sequences that matter (Tcl's NUL, surrogates alone and in
 *     pairs, U+FFFE, stray bytes) at every length up to past a few blocks,
 *     with the loops of every instruction set the processor has put in
 *     use in turn (bytes, SSE2, AVX2, AVX-512); and is_xml_name on a
 *     table of names.  The text is held in a block of exactly its size
 *     and the output goes into one of exactly the room asked for and the
 *     slack, so that the sanitizer build sees any read or write beyond
 *     them.
 */

#include <cstdint>
#include <cstdio>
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

/* Every set of loops this build and processor have. */
std::vector<detail::Isa> sets() {
    std::vector<detail::Isa> all;
    for (detail::Isa isa : {detail::Isa::Bytes, detail::Isa::Sse2,
                            detail::Isa::Avx2, detail::Isa::Avx512}) {
        if (detail::use_kernels(isa)) {
            all.push_back(isa);
        }
    }
    detail::use_kernels(detail::Isa::Best);
    return all;
}

const char *name_of(detail::Isa isa) {
    switch (isa) {
    case detail::Isa::Bytes: return "bytes";
    case detail::Isa::Sse2: return "SSE2";
    case detail::Isa::Avx2: return "AVX2";
    case detail::Isa::Avx512: return "AVX-512";
    default: return "best";
    }
}

/* Whether a byte ends the plain run before it (plain_prefix). */
bool ends_run(unsigned char b, Context context) {
    const bool allowed = b == '\t' || b == '\n' || b == '\r';
    return (b < 0x20 && (context == Context::Attribute || !allowed)) ||
           b == '&' || b == '<' || b == '>' || b == '"' || b == '\'' ||
           b == 0xC0 || b == 0xED || b == 0xEF;
}

/*
 * escape_some in steps of exactly room bytes each, as a caller whose
 * buffer grows does: what it wrote, or the model's refusal.
 */
void expect_steps_like_model(const std::string_view text, Context context,
                             const Model &want, std::size_t room,
                             Expect expect) {
    const std::size_t n = text.size();
    std::unique_ptr<char[]> out(
        new char[kMaxGrowth * n + room + kWriteSlack]);
    char *at = out.get();
    std::size_t read = 0;
    for (;;) {
        const Escaped e =
            escape_some(at, at + room, text.substr(read), context, expect);
        ASSERT_LE(e.out, at + room + 5) << testing::PrintToString(text);
        if (e.refusal.refused) {
            ASSERT_TRUE(want.refused) << testing::PrintToString(text);
            EXPECT_EQ(read + e.refusal.offset, want.offset)
                << testing::PrintToString(text);
            EXPECT_EQ(e.refusal.code, want.code)
                << testing::PrintToString(text);
            return;
        }
        at = e.out;
        read += e.read;
        if (read == n) {
            break;
        }
        ASSERT_GT(e.read, 0u) << "no progress in " << room << " bytes of "
                              << testing::PrintToString(text);
    }
    ASSERT_FALSE(want.refused) << testing::PrintToString(text);
    EXPECT_EQ(std::string(out.get(), at), want.escaped)
        << testing::PrintToString(text);
}

void expect_like_model_now(const std::string &text, Context context) {
    const Model want = model(text, context);
    std::unique_ptr<char[]> held(new char[text.empty() ? 1 : text.size()]);
    std::memcpy(held.get(), text.data(), text.size());
    const std::string_view alone(held.get(), text.size());

    const std::size_t run = plain_prefix(alone, context);
    ASSERT_LE(run, text.size());
    for (std::size_t i = 0; i < run; ++i) {
        ASSERT_FALSE(ends_run(static_cast<unsigned char>(text[i]), context))
            << "plain run " << run << " of " << testing::PrintToString(text);
    }
    if (run < text.size()) {
        ASSERT_TRUE(ends_run(static_cast<unsigned char>(text[run]), context))
            << "plain run " << run << " of " << testing::PrintToString(text);
    }

    for (Expect expect : {Expect::Some, Expect::Few}) {
        /* In one call: the room of the longest escaped form. */
        expect_steps_like_model(alone, context, want,
                                kMaxGrowth * text.size(), expect);
        /* In steps of the least room that always makes progress. */
        expect_steps_like_model(alone, context, want, kEscapeRoom, expect);
    }

    const Measure got = measure_escaped(alone, context);
    ASSERT_EQ(got.refused, want.refused) << testing::PrintToString(text);
    if (want.refused) {
        EXPECT_EQ(got.offset, want.offset) << testing::PrintToString(text);
        EXPECT_EQ(got.code, want.code) << testing::PrintToString(text);
        return;
    }
    ASSERT_EQ(got.length, want.escaped.size()) << testing::PrintToString(text);
    const std::size_t n = static_cast<std::size_t>(got.length);
    std::unique_ptr<char[]> out(new char[n + kWriteSlack]);
    char *end = write_escaped(out.get(), alone, context);
    EXPECT_EQ(std::string(out.get(), end), want.escaped)
        << testing::PrintToString(text);
}

/* The text checked with the loops of every set, the widest left in use. */
void expect_like_model(const std::string &text, Context context) {
    static const std::vector<detail::Isa> all = sets();
    for (detail::Isa isa : all) {
        detail::use_kernels(isa);
        SCOPED_TRACE(name_of(isa));
        expect_like_model_now(text, context);
    }
    detail::use_kernels(detail::Isa::Best);
}

/* Which sets ran: each one this processor has. */
TEST(Escape, SetsInUse) {
    std::string names;
    for (detail::Isa isa : sets()) {
        names += std::string(names.empty() ? "" : " ") + name_of(isa);
    }
    std::printf("escaping loops tested: %s\n", names.c_str());
    EXPECT_FALSE(names.empty());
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
        for (std::size_t n : {15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u,
                              127u, 128u, 129u, 140u}) {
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
 * Every length up to past three blocks of the widest loops, so that the
 * last bytes, fewer than a block, come in every number after none, one
 * and more whole blocks; with a reference, a refused character or a pair
 * at every place, and with every byte replaced, in and before them.
 */
TEST(Escape, EveryLengthWithEachKindAtEveryPlace) {
    const std::string kinds[] = {
        "&", "\"", "\n", "\x01", "\xC0\x80", "\xED\xA0\xBD\xED\xB8\x80",
        "\xEF\xBF\xBF"};
    for (std::size_t n = 0; n <= 200; ++n) {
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
