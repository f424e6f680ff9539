/*
 * declaration.cpp --
 *
 *     Reading an element declaration: its words and the element name
 *     rules (declaration.h).
 */

#include "declaration.h"

namespace kelto::defpkg {

// Skips white space, then runs to the next: "br EMPTY" from 0 gives "br" with at 2, then "EMPTY"
// with at 8.
std::string_view next_word(std::string_view text, std::size_t &at) noexcept {
    while (at < text.size() && is_c_space(text[at])) {
        ++at;
    }
    std::size_t start = at;
    while (at < text.size() && !is_c_space(text[at])) {
        ++at;
    }
    // At the end of text start equals its size, for which substr gives an empty view; only a start
    // beyond it would throw.
    return text.substr(start, at - start);
}

bool is_valid_element_name(std::string_view name, bool empty_model) noexcept {
    if (name.find("::") != std::string_view::npos) {
        return false;
    }
    // An empty name fails here too, but passes when empty_model is true.
    if (!empty_model && name.find_first_not_of('_') == std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        // Where char is signed, a byte beyond ASCII is negative and would fail the 0x80 test.
        unsigned char b = static_cast<unsigned char>(c);
        bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                  (b >= '0' && b <= '9') || b == '.' || b == '-' ||
                  b == '_' || b == ':' || b >= 0x80;
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace kelto::defpkg
