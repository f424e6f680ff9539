/*
 * path_test.cpp --
 *
 *     split_path, make_path and double_backslashes on tables of paths,
 *     with no lead bytes and with the lead bytes of two-byte code pages.
 *     In the tables "\\" is one backslash byte.
 */

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "path.h"

namespace kelto::defpkg {
namespace {

const LeadBytes kNone;                                 // single-byte
const LeadBytes kCp932 = LeadBytes::for_code_page(932);

/* Every code page whose lead bytes the table gives, and a single-byte one. */
std::vector<LeadBytes> all_code_pages() {
    return {kNone, LeadBytes::for_code_page(1252), kCp932,
            LeadBytes::for_code_page(936), LeadBytes::for_code_page(949),
            LeadBytes::for_code_page(950), LeadBytes::for_code_page(1361)};
}

struct SplitCase {
    std::string path, drive, directory, base, extension;
};

void expect_split(const SplitCase &c, const LeadBytes &lead) {
    PathParts p = split_path(c.path, lead);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.directory, c.directory) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
    EXPECT_EQ(std::string(p.drive) + std::string(p.directory) +
                  std::string(p.base) + std::string(p.extension),
              c.path);
}

/* Paths without two-byte characters split alike in every code page. */
TEST(SplitPath, PlainPathsInEveryCodePage) {
    const SplitCase cases[] = {
        {"C:\\docs\\page.html", "C:", "\\docs\\", "page", ".html"},
        {"page.html", "", "", "page", ".html"},
        {"C:/web/site/index.htm", "C:", "/web/site/", "index", ".htm"},
        {"..\\out\\report", "", "..\\out\\", "report", ""},
        {"archive.tar.gz", "", "", "archive.tar", ".gz"},
        {"C:\\my.dir\\readme", "C:", "\\my.dir\\", "readme", ""},
        {"/a/b/c.d/e", "", "/a/b/c.d/", "e", ""},
        {".profile", "", "", "", ".profile"},
        {"name.", "", "", "name", "."},
        {"..", "", "", ".", "."},
        {"D:", "D:", "", "", ""},
        {"D:notes.txt", "D:", "", "notes", ".txt"},
        {"C:\\docs\\", "C:", "\\docs\\", "", ""},
        {"\\\\srv\\pub\\doc.xml", "", "\\\\srv\\pub\\", "doc", ".xml"},
        {"x:y:z", "x:", "", "y:z", ""},
        {"", "", "", "", ""},
        // POSIX paths, as the package meets them on this platform.
        {"/tmp/work/page.html", "", "/tmp/work/", "page", ".html"},
        {"work/page.tcl", "", "work/", "page", ".tcl"},
        {"a", "", "", "a", ""},
        {":x", "", "", ":x", ""},
        {"/", "", "/", "", ""},
    };
    for (const LeadBytes &lead : all_code_pages()) {
        for (const SplitCase &c : cases) {
            expect_split(c, lead);
        }
    }
}

/* A two-byte character hides a second byte 0x5C or 0x2E from the scan. */
TEST(SplitPath, TwoByteCharacters) {
    struct Row {
        const LeadBytes *lead;
        SplitCase c;
    };
    const Row rows[] = {
        {&kCp932, {"C:\\x\x95\\.txt", "C:", "\\", "x\x95\\", ".txt"}},
        {&kNone, {"C:\\x\x95\\.txt", "C:", "\\x\x95\\", "", ".txt"}},
        // The full stop after a lead byte is its second byte.
        {&kCp932, {"a\x81.txt", "", "", "a\x81.txt", ""}},
        {&kNone, {"a\x81.txt", "", "", "a\x81", ".txt"}},
        {&kCp932, {"d\x81/n", "", "", "d\x81/n", ""}},
        {&kNone, {"d\x81/n", "", "d\x81/", "n", ""}},
        // 0xA0 to 0xDF are single-byte characters in code page 932.
        {&kCp932, {"\xB1\\n.e", "", "\xB1\\", "n", ".e"}},
        // The colon makes a drive even after a lead byte.
        {&kCp932, {"\x81:x.y", "\x81:", "", "x", ".y"}},
        // A lead byte at the end has no follower and stays a character.
        {&kCp932, {"dir\\n\x81", "", "dir\\", "n\x81", ""}},
        {&kCp932, {"\x81", "", "", "\x81", ""}},
        // Two lead bytes in a row are one character; the slash is free.
        {&kCp932, {"\x81\x81/n", "", "\x81\x81/", "n", ""}},
    };
    for (const Row &r : rows) {
        expect_split(r.c, *r.lead);
    }
}

/* Nothing is cut to 255 bytes: long components come back whole. */
TEST(SplitPath, LongComponentsAreWhole) {
    const std::string dir = "/" + std::string(300, 'd') + "/" +
                            std::string(260, 'e') + "/";
    const std::string base(400, 'b');
    const std::string ext = "." + std::string(300, 'x');
    for (const LeadBytes &lead : {kNone, kCp932}) {
        expect_split({dir + base + ext, "", dir, base, ext}, lead);
        expect_split({"C:" + dir + base + ".pro", "C:", dir, base, ".pro"},
                     lead);
    }
    // A two-byte character across what used to be the 255-byte cut.
    const std::string name = std::string(254, 'n') + "\x95\\" + "m";
    expect_split({name + ".txt", "", "", name, ".txt"}, kCp932);
}

struct MakeCase {
    std::string drive, directory, base, extension, path;
};

TEST(MakePath, PlainComponentsInEveryCodePage) {
    const MakeCase cases[] = {
        {"C", "\\docs", "page", "pro", "C:\\docs\\page.pro"},
        {"C:", "\\docs\\", "page", "pro", "C:\\docs\\page.pro"},
        {"C", "/web/", "pkgIndex", "tcl", "C:/web/pkgIndex.tcl"},
        {"C", "/web", "page", ".pro", "C:/web\\page.pro"},
        {"", "", "page", "pro", "page.pro"},
        {"", "out", "page", ".pro", "out\\page.pro"},
        {"D", "", "notes", "", "D:notes"},
        {"", "", "page", ".", "page."},
        {"C", "\\\\docs\\\\", "build", "pro", "C:\\\\docs\\\\build.pro"},
        {"", "", "", "", ""},
        {"Xyz", "", "", "", "X:"},
        {"", "/tmp/work/", "page", "pro", "/tmp/work/page.pro"},
        {"", "/", "pkgIndex", "tcl", "/pkgIndex.tcl"},
    };
    for (const LeadBytes &lead : all_code_pages()) {
        for (const MakeCase &c : cases) {
            EXPECT_EQ(make_path(c.drive, c.directory, c.base, c.extension,
                                lead),
                      c.path);
        }
    }
}

/*
 * Whether the directory ends in a separator is judged on whole
 * characters: a final 0x5C after an odd run of lead bytes is the second
 * byte of a two-byte character.
 */
TEST(MakePath, FinalByteOfTwoByteCharacter) {
    struct Row {
        const LeadBytes *lead;
        std::string directory, path;
    };
    const Row rows[] = {
        {&kCp932, "\\x\x95\\", "\\x\x95\\\\a.pro"},
        {&kNone, "\\x\x95\\", "\\x\x95\\a.pro"},
        {&kCp932, "\x95\\", "\x95\\\\a.pro"},
        {&kCp932, "\x81\x81\\", "\x81\x81\\a.pro"},
        {&kCp932, "\x81\x81\x81\\", "\x81\x81\x81\\\\a.pro"},
        {&kCp932, "\x81\x81/", "\x81\x81/a.pro"},
        {&kCp932, "\x81\x81\x81/", "\x81\x81\x81/\\a.pro"},
        {&kCp932, "\xB1\\", "\xB1\\a.pro"},
        {&kCp932, "\\", "\\a.pro"},
        {&kCp932, "\x81", "\x81\\a.pro"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(make_path("", r.directory, "a", "pro", *r.lead), r.path);
    }
}

TEST(DoubleBackslashes, Table) {
    const std::pair<std::string, std::string> rows[] = {
        {"\\docs\\web\\", "\\\\docs\\\\web\\\\"},
        {"..\\out\\", "..\\\\out\\\\"},
        {"/web/site/", "/web/site/"},
        {"", ""},
        {"\\", "\\\\"},
        {"\\\\", "\\\\\\\\"},
        // Bytes, not characters: the second byte 0x5C is doubled too.
        {"\x95\\", "\x95\\\\"},
        {std::string("a\0\\b", 4), std::string("a\0\\\\b", 5)},
    };
    for (const auto &[text, doubled] : rows) {
        EXPECT_EQ(double_backslashes(text), doubled);
    }
}

/* The paths the package writer composes from a document or a script. */
TEST(ChainedPaths, ProcedureScriptAndIndex) {
    struct Row {
        std::string script, index, source;
    };
    const Row rows[] = {
        {"C:\\docs\\build.tcl", "C:\\docs\\pkgIndex.tcl",
         "C:\\\\docs\\\\build.pro"},
        {"C:/docs/build.tcl", "C:/docs/pkgIndex.tcl", "C:/docs/build.pro"},
        {"build.tcl", "pkgIndex.tcl", "build.pro"},
        {"/tmp/work/page.tcl", "/tmp/work/pkgIndex.tcl",
         "/tmp/work/page.pro"},
        {"", "pkgIndex.tcl", ".pro"},
    };
    for (const Row &r : rows) {
        PathParts p = split_path(r.script, kNone);
        std::string_view letter = p.drive.substr(0, 1);
        EXPECT_EQ(make_path(letter, p.directory, "pkgIndex", "tcl", kNone),
                  r.index);
        EXPECT_EQ(make_path(letter, double_backslashes(p.directory), p.base,
                            "pro", kNone),
                  r.source);
    }
    PathParts doc = split_path("C:\\docs\\page.html", kNone);
    EXPECT_EQ(make_path(doc.drive.substr(0, 1), doc.directory, doc.base,
                        "pro", kNone),
              "C:\\docs\\page.pro");
}

TEST(LeadBytes, CodePageTable) {
    struct Row {
        unsigned code_page;
        std::vector<unsigned> lead, other;
    };
    const Row rows[] = {
        {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x00, 0x5C, 0x80, 0xA0, 0xDF, 0xFD,
                                         0xFF}},
        {936, {0x81, 0xFE}, {0x7F, 0x80, 0xFF}},
        {949, {0x81, 0xFE}, {0x80, 0xFF}},
        {950, {0x81, 0xA0, 0xFE}, {0x80, 0xFF}},
        {1361, {0x81, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9},
         {0x80, 0xD4, 0xD7, 0xDF, 0xFA, 0xFF}},
        {1252, {}, {0x81, 0x95, 0xE0}},
        {65001, {}, {0x81, 0xC3, 0xE3}},
    };
    for (const Row &r : rows) {
        LeadBytes lead = LeadBytes::for_code_page(r.code_page);
        EXPECT_EQ(lead.none(), r.lead.empty()) << r.code_page;
        for (unsigned b : r.lead) {
            EXPECT_TRUE(lead.is_lead(static_cast<unsigned char>(b)))
                << r.code_page << " " << b;
        }
        for (unsigned b : r.other) {
            EXPECT_FALSE(lead.is_lead(static_cast<unsigned char>(b)))
                << r.code_page << " " << b;
        }
    }
}

} // namespace
} // namespace kelto::defpkg
