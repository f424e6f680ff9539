/*
 * declaration.h --
 *
 *     What __element reads from the declaration it is given: the words,
 *     split at white space as C's isspace knows it in the "C" locale, of
 *     which the first two are the element's name and content model, and
 *     the rules a name must meet to go into generated procedures.  GenElem
 *     skips the same white space before its mode, as atoi does.
 */

#ifndef KELTO_DEFPKG_DECLARATION_H
#define KELTO_DEFPKG_DECLARATION_H

#include <cstddef>
#include <string_view>

namespace kelto::defpkg {

/* Blank, tab, line feed, carriage return, vertical tab and form feed. */
inline bool is_c_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
}

/*
 * The word of text that begins at position at or after the white space
 * there; at moves past it.  Empty when only white space is left.
 */
std::string_view next_word(std::string_view text, std::size_t &at) noexcept;

/*
 * Whether name may be declared: it goes into generated Tcl code unquoted,
 * so it holds only bytes that can never change what that code does
 * (letters, digits, ".", "-", "_", ":" and bytes beyond ASCII), and no
 * "::", which would make the procedure names namespace paths that do not
 * source.  An element with content (empty_model false) must have a name
 * that is not underscores alone: its start and end tag procedures would
 * then have one name, and one of them would be lost.
 */
bool is_valid_element_name(std::string_view name, bool empty_model) noexcept;

} // namespace kelto::defpkg

#endif
