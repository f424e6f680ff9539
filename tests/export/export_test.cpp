/*
 * export_test.cpp --
 *
 *     The command table against the command set the package promises (tag
 *     list, five forms in two letter cases, the other commands), and the
 *     library's dynamic symbols and dependencies against the table.  The
 *     library is named by KELTO_LIBRARY; nm and readelf by KELTO_NM and
 *     KELTO_READELF.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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

TEST(ExportTable, TagListIsInAscendingByteOrder) {
    EXPECT_TRUE(std::is_sorted(std::begin(kTags), std::end(kTags),
                               [](const char *a, const char *b) {
                                   return std::string(a) < std::string(b);
                               }));
    EXPECT_EQ(std::size(kTags), 93u);
}

TEST(ExportTable, NamesHandlersAndOrder) {
    const std::vector<std::string> names = expected_names();
    ASSERT_EQ(names.size(), kelto::init::kCommandCount);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const kelto::init::Command &c = kelto::init::kCommands[i];
        ASSERT_NE(c.name, nullptr) << "row " << i;
        EXPECT_EQ(c.name, names[i]) << "row " << i;
        ASSERT_NE(c.symbol, nullptr) << "row " << i;
        EXPECT_EQ(c.symbol, names[i] + "_code") << "row " << i;
        EXPECT_NE(c.proc, nullptr) << "row " << i;
    }
    const kelto::init::Command &end =
        kelto::init::kCommands[kelto::init::kCommandCount];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.proc, nullptr);
}

TEST(ExportTable, HandlersAreDistinct) {
    std::vector<Tcl_CmdProc *> procs;
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        procs.push_back(c->proc);
    }
    std::sort(procs.begin(), procs.end());
    EXPECT_EQ(std::adjacent_find(procs.begin(), procs.end()), procs.end());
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

/* nm -D --defined-only: exactly Kelto_Init and one handler per row. */
TEST(ExportLibrary, DynamicSymbolsAreTheTable) {
    std::vector<std::string> want = {"Kelto_Init"};
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        want.push_back(c->symbol);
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
