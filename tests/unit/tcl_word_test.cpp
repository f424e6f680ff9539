/*
 * tcl_word_test.cpp --
 *
 *     The quoting of names and paths for generated Tcl (tcl_word.h): the
 *     words for a table of texts (plain words, words that need list
 *     quoting, backslashes, characters beyond ASCII and control characters
 *     as \u escapes, characters beyond U+FFFF as the Tcl of the build
 *     reads them), and on
 *     random texts the property the quoting is for: each word is one word
 *     of a command, and Tcl's own reader gives back the characters of the
 *     text.  Linked with the Tcl library itself, whose reader that is.
 */

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tcl.h>

#include "base/tclver.h"
#include "path.h"
#include "tcl_word.h"

namespace kelto::defpkg {
namespace {

struct Case {
    std::string text;
    std::string word;
};

TEST(AsciiWord, Table) {
    const Case cases[] = {
        {"page", "page"},
        {"a/b.c_d-e:f9", "a/b.c_d-e:f9"},
        {"my page", "my\\u0020page"},
        {"a$b;c", "a\\$b\\;c"},
        {"[x]{y}\"z\"", "\\[x\\]\\{y\\}\\\"z\\\""},
        {"~#,=", "\\~\\#\\,\\="},
        {"a\\b", "a\\\\b"},
        {"\t\n\r\v\f", "\\u0009\\u000a\\u000d\\u000b\\u000c"},
        {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
        {"\xC3\xA9t\xC3\xA9", "\\u00e9t\\u00e9"},
        {"\xE8\xA1\xA8", "\\u8868"},
        {"\xEF\xBF\xBF", "\\uffff"},
        {"\xC0\x80", "\\u0000"},                        /* Tcl's NUL */
        /* Tcl 9's form: \U for Tcl 9, which holds it so; else the pair. */
        {"\xF0\x9F\x98\x80", tcl::kReadsLongEscape ? "\\U0001f600"
                                                : "\\ud83d\\ude00"},
        {"\xF4\x8F\xBF\xBF" "a", tcl::kReadsLongEscape ? "\\U0010ffffa"
                                                 : "\\udbff\\udfffa"},
        /* A pair: the character in Tcl 8, two surrogates in Tcl 9. */
        {"\xED\xA0\xBD\xED\xB8\x80", "\\ud83d\\ude00"},
        {"\xED\xA0\x80", "\\ud800"},                    /* alone */
        /* Bytes that begin no sequence: each the character of its value. */
        {"\x80", "\\u0080"},
        {"a\xC3", "a\\u00c3"},
        {"\xC1\xBF", "\\u00c1\\u00bf"},
        {"\xE0\x80\x80", "\\u00e0\\u0080\\u0080"},
        {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ascii_word(c.text), c.word)
            << testing::PrintToString(c.text);
    }
}

TEST(FileWord, Table) {
    const Case cases[] = {
        /* Plain: as it is, backslashes doubled. */
        {"page", "page"},
        {"/home/u/page", "/home/u/page"},
        {"C:\\dir\\page", "C:\\\\dir\\\\page"},
        {"a#b~c", "a#b~c"},
        /* Read as more than one plain word: quoted by the list rules. */
        {"my page", "{my page}"},
        {"a$b", "{a$b}"},
        {"p[open x w]", "{p[open x w]}"},
        {"a;b", "{a;b}"},
        {"a\"b", "a\\\"b"},
        {"q{", "q\\{"},
        {"t}u", "t\\}u"},
        {"a b\\c", "{a b\\c}"},
        /* Control characters: escaped, whatever else the word holds. */
        {"line\nend", "line\\u000aend"},
        {"a\rb", "a\\u000db"},
        {"a\x1a", "a\\u001a"},
        {"my\tpage", "my\\u0009page"},
        {"a\x7f", "a\\u007f"},
        /* Beyond ASCII: in ASCII alone. */
        {"\xC3\xA9t\xC3\xA9", "\\u00e9t\\u00e9"},
        {"my \xC3\xA9", "my\\u0020\\u00e9"},
        {"C:\\\xE8\xA1\xA8", "C:\\\\\\u8868"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(file_word(c.text), c.word)
            << testing::PrintToString(c.text);
    }
}

TEST(TclWord, DoubledWhenThatIsAllItNeeds) {
    /* The doubled form is the caller's: a path's drive keeps its bytes. */
    EXPECT_EQ(tcl_word("C:\\d\\", "C:\\\\d\\\\"), "C:\\\\d\\\\");
    /* A trailing backslash rules out braces. */
    EXPECT_EQ(tcl_word("C:\\my d\\", "C:\\\\my d\\\\"),
              "C:\\\\my\\ d\\\\");
    EXPECT_EQ(file_word("a\\b", "given"), "given");
    EXPECT_EQ(file_word("\xC3\xA9\\", "given"), "\\u00e9\\\\");
}

/* An interpreter of the linked Tcl, for its reader. */
Tcl_Interp *interp() {
    static Tcl_Interp *const shared = [] {
        Tcl_FindExecutable(nullptr);
        return Tcl_CreateInterp();
    }();
    return shared;
}

/* The characters that Tcl reads in value. */
std::vector<int> characters(Tcl_Obj *value) {
    std::vector<int> chars;
    const Tcl_Size n = Tcl_GetCharLength(value);
    for (Tcl_Size i = 0; i < n; ++i) {
        chars.push_back(static_cast<int>(Tcl_GetUniChar(value, i)));
    }
    return chars;
}

std::vector<int> characters(const std::string &text) {
    Tcl_Obj *value = Tcl_NewStringObj(text.data(), Tcl_Size(text.size()));
    Tcl_IncrRefCount(value);
    std::vector<int> chars = characters(value);
    Tcl_DecrRefCount(value);
    return chars;
}

/*
 * Expects word to be one word as the third of the command "set w word",
 * and Tcl to read it back as the characters of text.
 */
void expect_read_back(const std::string &word, const std::string &text) {
    const std::string script = "set w " + word;
    Tcl_Parse parse;
    const Tcl_Size size = Tcl_Size(script.size());
    ASSERT_EQ(Tcl_ParseCommand(interp(), script.data(), size, 0, &parse),
              TCL_OK)
        << testing::PrintToString(word);
    const int words = parse.numWords;
    const std::size_t end = std::size_t(parse.commandStart - script.data()) +
                            std::size_t(parse.commandSize);
    Tcl_FreeParse(&parse);
    ASSERT_EQ(words, 3) << testing::PrintToString(word);
    ASSERT_EQ(end, script.size()) << testing::PrintToString(word);
    ASSERT_EQ(Tcl_EvalEx(interp(), script.data(), size, 0), TCL_OK)
        << testing::PrintToString(word) << Tcl_GetStringResult(interp());
    EXPECT_EQ(characters(Tcl_GetObjResult(interp())), characters(text))
        << testing::PrintToString(text) << " as "
        << testing::PrintToString(word);
}

bool is_ascii(const std::string &word) {
    for (char c : word) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

/*
 * The pieces random texts are made of: whatever Tcl could read as more
 * than itself, control characters and characters beyond ASCII in every
 * length, both forms of a character beyond U+FFFF (six bytes are two
 * surrogates in Tcl 9), and bytes that begin no sequence.  Some are pieces
 * for Tcl 8 alone: Tcl 9 reads a stray byte 80 to 9F (alone, or in an
 * overlong form) as the character code page 1252 gives it, and no string
 * a Tcl 9 script makes holds one.
 */
const std::vector<std::string> kPieces = {
    "a", "Z", "0", "/", ".", "_", "-", ":", "~", "#", ",",
    " ", "\t", "\n", "\r", "\v", "\f", "\x01", "\x1a", "\x1f", "\x7f",
    "[", "]", "$", "{", "}", "\"", ";", "\\", "\\\n", "\\u0041", "{*}",
    "\xC0\x80", "\xC3\xA9", "\xDF\xBF", "\xE8\xA1\xA8", "\xEF\xBF\xBF",
    "\xED\xB0\x80", "\xC3", "\xC1\xBF", "\xBF",
    "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\x80",
    "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
#if TCL_MAJOR_VERSION < 9
    "\x80", "\x9F", "\xE0\x80\x80", "\xF4\x90\x80\x80",
#endif
};

TEST(TclWord, TclReadsBackTheText) {
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = round % 12; i >= 0; --i) {
            text += kPieces[piece(random)];
        }
        const std::string word = file_word(text);
        expect_read_back(word, text);
        if (!is_ascii(text)) {
            EXPECT_TRUE(is_ascii(word)) << testing::PrintToString(word);
        }
        const std::string ascii = ascii_word(text);
        ASSERT_TRUE(is_ascii(ascii)) << testing::PrintToString(ascii);
        expect_read_back(ascii, text);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace kelto::defpkg
