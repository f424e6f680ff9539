/*
 * index_line_test.cpp --
 *
 *     Putting a package's line into a shared pkgIndex.tcl (index_line.h):
 *     for a table of indexes, the exact text that results, and that
 *     Tcl's own source of it declares the package by the new line.
 *     Linked with the Tcl library itself, whose parser the code uses.
 */

#include <string>

#include <gtest/gtest.h>
#include <tcl.h>

#include "index_line.h"

namespace kelto::defpkg {
namespace {

/* Tcl set up once, before any test: its parser allocates. */
class TclSetUp : public ::testing::Environment {
  public:
    // Googletest owns the object registered below and runs this within RUN_ALL_TESTS, ahead of the
    // first test; the static pointer exists only so that registration happens during start-up.
    void SetUp() override { Tcl_FindExecutable(nullptr); }
};
::testing::Environment *const kTcl =
    ::testing::AddGlobalTestEnvironment(new TclSetUp);

// The brackets and $dir stay literal text here; Tcl substitutes them only when the index is
// sourced, so with dir set to /d the declared script becomes "source /d/shop.pro".
const std::string kLine =
    "package ifneeded shop 2.0 [list source [file join $dir shop.pro]]";
const std::string kCart =
    "package ifneeded cart 2.0 [list source [file join $dir cart.pro]]";
// Same name and version as kLine but another script, so a result that kept this line would differ
// in its text and in the script Tcl reports.
const std::string kOld = "package ifneeded shop 2.0 {source old.pro}";

// The label is printed when a row fails; old is the whole index before the call and expected the
// whole index after it, byte for byte.
struct Case {
    const char *what;
    std::string old;
    std::string expected;
};

TEST(PutIndexLine, Table) {
    const std::string guard = "if {![package vsatisfies [package provide"
                              " Tcl] 9.0-]} {return}";
    // The rows fix where the line goes. An existing declaration is replaced in place, and a
    // further one is removed with its line end. Otherwise the line follows the leading
    // declarations, and it stands before a guard, a query or an unparsable command, since nothing
    // after those is sure to run. An old line behind a guard is therefore dropped and the new one
    // put on top. After a final backslash two line ends are needed: the first is swallowed as a
    // continuation, the second ends the command.
    const Case cases[] = {
        {"no index", "", kLine},
        {"a rerun", kOld, kLine},
        {"another package", kCart, kCart + "\n" + kLine},
        {"after a line end", kCart + "\n", kCart + "\n" + kLine},
        {"in the middle", kCart + "\n" + kOld + "\n" + kCart,
         kCart + "\n" + kLine + "\n" + kCart},
        {"one line of two commands", kCart + "; " + kOld,
         kCart + "; " + kLine},
        {"twice: the second goes", kOld + "\n" + kCart + "\n" + kOld + "\n",
         kLine + "\n" + kCart + "\n"},
        {"::package", "::package ifneeded shop 2.0 x", kLine},
        {"version 2.0.0 is 2.0", "package ifneeded shop 2.0.0 x", kLine},
        {"version 1.0 stays", "package ifneeded shop 1.0 x",
         "package ifneeded shop 1.0 x\n" + kLine},
        {"version 2.0a1 stays", "package ifneeded shop 2.0a1 x",
         "package ifneeded shop 2.0a1 x\n" + kLine},
        {"a query is no declaration", "package ifneeded shop 2.0",
         kLine + "\npackage ifneeded shop 2.0"},
        {"comments only", "# nothing yet", "# nothing yet\n" + kLine},
        {"a guard that returns", "# made by hand\n" + guard + "\n" + kCart,
         kLine + "\n# made by hand\n" + guard + "\n" + kCart},
        {"ifneededs, then a guard", kCart + "\n" + guard + "\n",
         kCart + "\n" + kLine + "\n" + guard + "\n"},
        {"the old line after a guard", guard + "\n" + kOld + "\n" + kCart,
         kLine + "\n" + guard + "\n" + kCart},
        {"a name that substitutes", "package ifneeded $n 2.0 x",
         kLine + "\npackage ifneeded $n 2.0 x"},
        {"a command that does not parse", kCart + "\nset x {\n",
         kCart + "\n" + kLine + "\nset x {\n"},
        {"an open backslash at the end", "package ifneeded a 1.0 x\\",
         "package ifneeded a 1.0 x\\\n\n" + kLine},
        {"a backslash as a sixth word", kCart + " \\",
         kLine + "\n" + kCart + " \\"},
        {"an escaped line end at the end", kCart + " \\\n",
         kCart + " \\\n\n" + kLine},
        {"two backslashes at the end", "set a \\\\\n", kLine + "\nset a \\\\\n"},
        {"a ^Z ends what source reads", kCart + "\x1a" + kOld,
         kCart + "\n" + kLine + "\x1a" + kOld},
        {"a carriage return alone ends a line", kCart + "\r" + kOld + "\r",
         kCart + "\r" + kLine + "\r"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(put_index_line(c.old, "shop", "2.0", kLine, "\n"), c.expected)
            << c.what;
    }
}

/* Names as Tcl reads them back: quoted, escaped. */
TEST(PutIndexLine, NamesAsTclReadsThem) {
    const std::string quoted = "package ifneeded {my page} 2.0 [list source x]";
    EXPECT_EQ(put_index_line("package ifneeded {my page} 2.0 y", "my page",
                             "2.0", quoted, "\n"),
              quoted);
    const std::string escaped = "package ifneeded \\u8868 2.0 [list source x]";
    EXPECT_EQ(put_index_line("package ifneeded \\u8868 2.0 y\n" + kCart,
                             "\xE8\xA1\xA8", "2.0", escaped, "\n"),
              escaped + "\n" + kCart);
    // With no such package in the index, the line is added exactly as given, its braces kept.
    EXPECT_EQ(put_index_line(kCart, "my page", "2.0", quoted, "\n"),
              kCart + "\n" + quoted);
}

/* An index with carriage returns and line feeds gets them between lines. */
TEST(PutIndexLine, LineEndsOfTheIndex) {
    EXPECT_EQ(put_index_line(kCart + "\r\n" + kOld + "\r\n" + kCart + "\r\n",
                             "shop", "2.0", kLine, "\r\n"),
              kCart + "\r\n" + kLine + "\r\n" + kCart + "\r\n");
    EXPECT_EQ(put_index_line(kCart, "shop", "2.0", kLine, "\r\n"),
              kCart + "\r\n" + kLine);
    // Tcl folds the carriage return and line feed into one line feed, so the backslash before them
    // continues the line and a second pair must come before the new command.
    EXPECT_EQ(put_index_line(kCart + " \\\r\n", "shop", "2.0", kLine, "\r\n"),
              kCart + " \\\r\n\r\n" + kLine);
}

/*
 * What every case is for: Tcl's source of the result declares shop 2.0
 * with the new line's script, whatever comes after it, and keeps the
 * package cart where nothing before it stops the source.
 */
TEST(PutIndexLine, SourcedByTcl) {
    // The variable stop is set below, so this guard does return, and a cart line after it is not
    // run.
    const std::string guard = "if {[info exists stop]} {return}";
    const std::string cart = "package ifneeded cart 2.0 {source /d/cart.pro}";
    // The flag says whether cart is still declared after sourcing; shop must be declared in every
    // row, whatever the flag.
    const struct {
        std::string old;
        bool cart;
    } cases[] = {
        {"", false},
        {kOld, false},
        {cart, true},
        {cart + "\n" + kOld + "\n", true},
        {"# x\n" + guard + "\n" + cart, false},
        {cart + "\nset y {\n", true},
        {"package ifneeded a 1.0 x\\", false},
        {cart + " \\\n", true},
        {cart + " \\", false},  /* a sixth word: wrong # args */
        {cart + "\x1a" + kOld, true},
        {cart + "\r\n" + kOld + "\r\n", true},
        {cart + "\r" + kOld, true},
    };
    for (const auto &c : cases) {
        const std::string text =
            put_index_line(c.old, "shop", "2.0", kLine, "\n");
        // A new interpreter for every row keeps the declarations of one index from answering the
        // queries of the next.
        Tcl_Interp *interp = Tcl_CreateInterp();
        Tcl_SetVar(interp, "stop", "1", 0);
        Tcl_SetVar(interp, "dir", "/d", 0);
        // Handing the text over in a variable keeps its braces and backslashes out of the parsing
        // of the script below. The catch there absorbs the error of a row that does not parse or
        // has a wrong word count, so the queries can still run.
        Tcl_SetVar(interp, "text", text.c_str(), 0);
        /* As source reads a file: up to ^Z, each line end a line feed. */
        Tcl_Eval(interp, "set text [lindex [split $text \\x1a] 0]\n"
                         "set text [string map {\\r\\n \\n \\r \\n} $text]\n"
                         "catch {eval $text}");
        // Without a script argument the command returns the declared script, or an empty string if
        // there is none. The result must be read before the next Tcl_Eval replaces it.
        Tcl_Eval(interp, "package ifneeded shop 2.0");
        EXPECT_STREQ(Tcl_GetStringResult(interp), "source /d/shop.pro")
            << c.old;
        Tcl_Eval(interp, "package ifneeded cart 2.0");
        EXPECT_STREQ(Tcl_GetStringResult(interp),
                     c.cart ? "source /d/cart.pro" : "")
            << c.old;
        Tcl_DeleteInterp(interp);
    }
}

struct VersionCase {
    const char *a, *b;
    bool same;
};

TEST(SameVersion, Table) {
    // Zeros that do not change a number are ignored, both leading and trailing: 02.0.0 equals 2.0,
    // while 20 does not. An alpha or beta mark makes a different version. Text that is no version,
    // such as an empty part in 2..0, equals nothing, not even itself, as the x row shows.
    const VersionCase cases[] = {
        {"2.0", "2.0", true},    {"2", "2.0", true},     {"2.00", "2.0", true},
        {"02.0.0", "2.0", true}, {"2.0a1", "2.0", false}, {"2.0b0", "2.0", false},
        {"2.1", "2.0", false},   {"20", "2.0", false},   {"", "2.0", false},
        {"2..0", "2.0", false},  {"2.0.", "2.0", false}, {".2", "2.0", false},
        {"x", "x", false},
    };
    for (const VersionCase &c : cases) {
        EXPECT_EQ(same_version(c.a, c.b), c.same) << c.a << " " << c.b;
    }
}

} // namespace
} // namespace kelto::defpkg
