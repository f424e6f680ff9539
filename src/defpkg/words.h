/*
 * words.h --
 *
 *     White space as the definition-package commands read it: blank, tab,
 *     line feed, carriage return, vertical tab and form feed.
 */

#ifndef KELTO_DEFPKG_WORDS_H
#define KELTO_DEFPKG_WORDS_H

namespace kelto::defpkg {

inline bool is_white(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
}

} // namespace kelto::defpkg

#endif
