/*
 * tcl_word.h --
 *
 *     Names and paths as words of the Tcl code that the definition package
 *     writes (the procedure script, pkgIndex.tcl, auto_path), quoted so
 *     that Tcl reads back exactly the text: a plain word as it is, a word
 *     that Tcl would read as more than one word or substitute in quoted by
 *     Tcl's list rules, and, for a file, a word beyond ASCII or with a
 *     control character in ASCII alone with \u escapes, so that Tcl reads
 *     it back the same whatever encoding it sources the file in, and
 *     source neither turns a carriage return into a line feed nor stops
 *     at a ^Z.  Texts are Tcl's internal form, read by base/utf8.h.
 */

#ifndef KELTO_DEFPKG_TCL_WORD_H
#define KELTO_DEFPKG_TCL_WORD_H

#include <string>
#include <string_view>

namespace kelto::defpkg {

/* Whether text holds a byte beyond ASCII. */
bool has_non_ascii(std::string_view text) noexcept;

/*
 * text as a Tcl word in ASCII alone, for a file that Tcl may source in
 * any encoding (Tcl 8 on Windows reads it in the system code page, Tcl 9
 * in UTF-8): each character beyond ASCII and each control character as a
 * \u escape, every other character that Tcl could read as more than
 * itself behind a backslash.  A character beyond U+FFFF is written for
 * the Tcl the library is built for, which reads the file it writes: as
 * \U0001f600 for Tcl 9, as the surrogate pair \ud83d\ude00 for Tcl 8
 * (see base/tclver.h).  Six bytes of a surrogate pair, which Tcl 9 holds
 * as two characters, give the two \u escapes in both.
 */
std::string ascii_word(std::string_view text);

/*
 * The Tcl word for a name or path raw, whose copy with its backslashes
 * doubled is doubled: doubled when that is all it needs (so ordinary
 * files keep their exact form), raw quoted as a list element otherwise.
 */
std::string tcl_word(const std::string &raw, const std::string &doubled);

/*
 * The word for a name or path in a generated file: as tcl_word gives it
 * when it is printable ASCII, and as ascii_word otherwise, so that Tcl
 * reads it back the same in every encoding.
 */
std::string file_word(const std::string &raw, const std::string &doubled);
std::string file_word(const std::string &raw);

} // namespace kelto::defpkg

#endif
