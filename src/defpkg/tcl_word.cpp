/*
 * tcl_word.cpp --
 *
 *     Quoting names and paths as Tcl words (tcl_word.h).
 */

#include "tcl_word.h"

#include <cstddef>
#include <cstdint>

#include "../base/tclver.h"
#include "../base/utf8.h"
#include "path.h"

namespace kelto::defpkg {

namespace {

/*
 * Whether Tcl would read text as something other than one plain word:
 * white space, or a character that substitutes, groups or ends a command.
 * Backslashes alone are handled by doubling them.
 */
bool needs_quoting(std::string_view text) {
    return text.find_first_of(" \t\n\r\v\f[]${}\";") != std::string_view::npos;
}

/* text quoted by Tcl's list rules, so that Tcl reads back exactly text. */
std::string list_element(const std::string &text) {
    int flags = 0;
    Tcl_Size room = Tcl_ScanElement(text.c_str(), &flags);
    std::string quoted(static_cast<std::size_t>(room), '\0');
    Tcl_Size length = Tcl_ConvertElement(text.c_str(), &quoted[0], flags);
    quoted.resize(static_cast<std::size_t>(length));
    return quoted;
}

/* Appends the escape \uXXXX of c, at most U+FFFF. */
void append_u(std::string &out, std::uint32_t c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xFu];
    }
}

/*
 * Appends the escape \U00XXXXXX of c, beyond U+FFFF: all eight digits,
 * so that a hexadecimal digit after it is never read as a ninth.
 */
void append_long_u(std::string &out, std::uint32_t c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xFu];
    }
}

/*
 * Whether text holds a byte that a file must not carry as it is: one
 * beyond ASCII, or a control character (source reads a carriage return
 * as a line feed and stops at ^Z).
 */
bool needs_escapes(std::string_view text) noexcept {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

bool has_non_ascii(std::string_view text) noexcept {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

std::string ascii_word(std::string_view text) {
    namespace utf8 = base::utf8;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    std::string out;
    while (p < end) {
        const unsigned char b = *p;
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
            (b >= '0' && b <= '9') || b == '/' || b == '.' || b == '_' ||
            b == '-' || b == ':') {
            out += static_cast<char>(b);
            ++p;
        } else if (b > 0x20 && b < 0x7F) {
            out += '\\';
            out += static_cast<char>(b);
            ++p;
        } else if (b < 0x80) {
            append_u(out, b);
            ++p;
        } else {
            const utf8::Character c = utf8::read(p, end);
            if (c.code <= 0xFFFF) {
                append_u(out, c.code);
            } else if (c.length == 4 && tcl::kReadsLongEscape) {
                append_long_u(out, c.code);
            } else {
                /*
                 * The pair of surrogates: what Tcl 8 holds the character
                 * as, and the two characters that Tcl 9 holds in these
                 * six bytes.
                 */
                append_u(out, utf8::high_surrogate(c.code));
                append_u(out, utf8::low_surrogate(c.code));
            }
            p += c.length;
        }
    }
    return out;
}

std::string tcl_word(const std::string &raw, const std::string &doubled) {
    return needs_quoting(raw) ? list_element(raw) : doubled;
}

std::string file_word(const std::string &raw, const std::string &doubled) {
    return needs_escapes(raw) ? ascii_word(raw) : tcl_word(raw, doubled);
}

std::string file_word(const std::string &raw) {
    return file_word(raw, double_backslashes(raw));
}

} // namespace kelto::defpkg
