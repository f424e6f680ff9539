/*
 * export_test.cpp --
 *
 *     The command tables against the command sets the packages promise
 *     (for KELTO the tag list, five forms in two letter cases, the other
 *     commands; for KELTO::html5 its tag list, five forms in lower case or
 *     the two empty forms of a void element), and the library's dynamic
 *     symbols and dependencies against the tables.  The library is named
 *     by KELTO_LIBRARY; nm and readelf by KELTO_NM and KELTO_READELF.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "init/table.h"

namespace {

/*
 * The element names, in the order the table must hold them.  Written out
 * here on purpose rather than taken from tags.def: this is the one list in
 * the tests that is independent of the sources, so a tag dropped from,
 * added to or misspelt in tags.def shows up as a difference.  The other
 * tests take their names from the built table (kelto-commands).
 */
const char *const kTags[] = {
    "a",        "abbr",     "acronym",  "address",    "applet",   "area",
    "b",        "base",     "basefont", "bdo",        "big",      "blink",
    "blockquote", "body",   "br",       "button",     "caption",  "center",
    "cite",     "code",     "col",      "colgroup",   "dd",       "del",
    "dfn",      "dir",      "div",      "dl",         "dt",       "em",
    "fieldset", "font",     "form",     "frame",      "frameset", "h1",
    "h2",       "h3",       "h4",       "h5",         "h6",       "head",
    "hr",       "html",     "i",        "iframe",     "img",      "input",
    "ins",      "isindex",  "kbd",      "label",      "legend",   "li",
    "link",     "map",      "menu",     "meta",       "noframes", "noscript",
    "object",   "ol",       "optgroup", "option",     "p",        "param",
    "pre",      "q",        "s",        "samp",       "script",   "select",
    "small",    "spacer",   "span",     "strike",     "strong",   "style",
    "sub",      "sup",      "table",    "tbody",      "td",       "textarea",
    "tfoot",    "th",       "thead",    "title",      "tr",       "tt",
    "u",        "ul",       "var",
};

/* The commands after the element commands, in table order. */
const char *const kOthers[] = {
    "_doctype", "doctype_", "__doctype", "_comment",  "comment_",
    "__comment", "__pi",    "__cdata",   "__element", "__attrlist",
    "__entity", "__notation", "__cgi",   "rule",      "_xml",
    "xml_",     "output",   "quote",     "GenElem",
};

/*
 * The element names of KELTO::html5, written out in the same way, and
 * those of them that are void elements.
 */
const char *const kHtml5Tags[] = {
    "article",  "aside",      "audio",    "bdi",      "canvas",  "data",
    "datalist", "details",    "dialog",   "embed",    "figcaption",
    "figure",   "footer",     "header",   "hgroup",   "main",    "mark",
    "meter",    "nav",        "output",   "picture",  "progress", "rp",
    "rt",       "ruby",       "search",   "section",  "slot",    "source",
    "summary",  "template",   "time",     "track",    "video",   "wbr",
};
const char *const kHtml5Void[] = {"embed", "source", "track", "wbr"};

/* The entry points, one per package. */
const char *const kEntryPoints[] = {"Kelto_Init", "Kelto_html5_Init"};

std::string upper(std::string s) {
    for (char &c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

std::vector<std::string> expected_names() {
    std::vector<std::string> names;
    for (const char *tag : kTags) {
        for (const std::string &t : {std::string(tag), upper(tag)}) {
            names.push_back("_" + t);
            names.push_back(t + "_");
            names.push_back("__" + t);
            names.push_back("_" + t + "_");
            names.push_back("__" + t + "_");
        }
    }
    names.insert(names.end(), std::begin(kOthers), std::end(kOthers));
    return names;
}

/* The forms of each name in order; a void element has the empty two. */
std::vector<std::string> expected_html5_names() {
    std::vector<std::string> names;
    for (const std::string t : kHtml5Tags) {
        const bool is_void = std::find(std::begin(kHtml5Void),
                                       std::end(kHtml5Void),
                                       t) != std::end(kHtml5Void);
        for (const std::string &name :
             {"_" + t, t + "_", "__" + t, "_" + t + "_", "__" + t + "_"}) {
            const bool empty_form = name.rfind("__", 0) == 0;
            if (!is_void || empty_form) {
                names.push_back(name);
            }
        }
    }
    return names;
}

bool ascending(const char *a, const char *b) {
    return std::string(a) < std::string(b);
}

TEST(ExportTable, TagListsAreInAscendingByteOrder) {
    EXPECT_TRUE(std::is_sorted(std::begin(kTags), std::end(kTags), ascending));
    EXPECT_EQ(std::size(kTags), 93u);
    EXPECT_TRUE(std::is_sorted(std::begin(kHtml5Tags), std::end(kHtml5Tags),
                               ascending));
    EXPECT_EQ(std::size(kHtml5Tags), 35u);
}

/* The rows of a table against the names, then the null row. */
void expect_rows(const kelto::init::Command *table, std::size_t count,
                 const std::vector<std::string> &names) {
    ASSERT_EQ(names.size(), count);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const kelto::init::Command &c = table[i];
        ASSERT_NE(c.name, nullptr) << "row " << i;
        EXPECT_EQ(c.name, names[i]) << "row " << i;
        ASSERT_NE(c.symbol, nullptr) << "row " << i;
        EXPECT_EQ(c.symbol, names[i] + "_code") << "row " << i;
        EXPECT_NE(c.proc, nullptr) << "row " << i;
    }
    EXPECT_EQ(table[count].name, nullptr);
    EXPECT_EQ(table[count].proc, nullptr);
}

TEST(ExportTable, NamesHandlersAndOrder) {
    expect_rows(kelto::init::kCommands, kelto::init::kCommandCount,
                expected_names());
}

TEST(ExportTable, Html5NamesHandlersAndOrder) {
    expect_rows(kelto::init::kHtml5Commands, kelto::init::kHtml5CommandCount,
                expected_html5_names());
    EXPECT_EQ(kelto::init::kHtml5CommandCount, 163u);
}

/* No handler serves two commands, within a table or across the two. */
TEST(ExportTable, HandlersAreDistinct) {
    std::vector<Tcl_CmdProc *> procs;
    std::vector<std::string> symbols;
    for (const kelto::init::Command *table :
         {kelto::init::kCommands, kelto::init::kHtml5Commands}) {
        for (const kelto::init::Command *c = table; c->name != nullptr; ++c) {
            procs.push_back(c->proc);
            symbols.push_back(c->symbol);
        }
    }
    std::sort(procs.begin(), procs.end());
    EXPECT_EQ(std::adjacent_find(procs.begin(), procs.end()), procs.end());
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(std::adjacent_find(symbols.begin(), symbols.end()),
              symbols.end());
}

TEST(ExportTable, EntryPoints) {
    EXPECT_TRUE(std::equal(std::begin(kEntryPoints), std::end(kEntryPoints),
                           std::begin(kelto::init::kEntryPoints),
                           std::end(kelto::init::kEntryPoints),
                           [](const char *a, const char *b) {
                               return std::string(a) == b;
                           }));
}

#ifndef _WIN32
/*
 * The shared object's symbols and dependencies, read with binutils.  A
 * Windows DLL's export and import tables are checked by check_dll.cmake,
 * on the build machine.
 */

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

/* The standard output of a command line; fails the test on a bad exit. */
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

std::string library() {
    std::string lib = env("KELTO_LIBRARY");
    EXPECT_FALSE(lib.empty()) << "KELTO_LIBRARY is not set";
    return "'" + lib + "'";
}

/*
 * nm -D --defined-only: exactly the two entry points and one handler per
 * row of either table.
 */
TEST(ExportLibrary, DynamicSymbolsAreTheTables) {
    std::vector<std::string> want(std::begin(kEntryPoints),
                                  std::end(kEntryPoints));
    for (const std::string &name : expected_names()) {
        want.push_back(name + "_code");
    }
    for (const std::string &name : expected_html5_names()) {
        want.push_back(name + "_code");
    }
    std::vector<std::string> got;
    for (const std::string &line :
         lines(run("'" + env("KELTO_NM") + "' -D --defined-only " +
                   library()))) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        EXPECT_EQ(type, "T") << line;
        got.push_back(name);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

/*
 * readelf -d: nothing NEEDED beyond the C library and the dynamic loader
 * (no Tcl library, no C++ runtime); a sanitizer build also needs the
 * sanitizer runtimes.
 */
TEST(ExportLibrary, NeedsOnlyTheCLibrary) {
    const bool sanitized = env("KELTO_SANITIZED") == "1";
    int needed = 0;
    for (const std::string &line :
         lines(run("'" + env("KELTO_READELF") + "' -d " + library()))) {
        if (line.find("(NEEDED)") == std::string::npos) {
            continue;
        }
        ++needed;
        std::size_t open = line.find('[');
        std::size_t close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string lib = line.substr(open + 1, close - open - 1);
        const bool allowed =
            lib == "libc.so.6" || lib.rfind("ld-linux", 0) == 0 ||
            (sanitized && (lib.rfind("libasan.so", 0) == 0 ||
                           lib.rfind("libubsan.so", 0) == 0));
        EXPECT_TRUE(allowed) << "unexpected dependency " << lib;
    }
    EXPECT_GT(needed, 0);
}

#endif

} // namespace
