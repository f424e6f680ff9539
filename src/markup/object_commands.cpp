/*
 * object_commands.cpp --
 *
 *     The escaped results and the errors of the object commands of ::kelto.
 */

#include "object_commands.h"

#include <cstdint>
#include <cstdio>

#include "../base/result.h"

namespace kelto::markup {

// Puts what the object commands leave in the interpreter, an escaped result's buffer or a refusal,
// through the shared helpers of base.
Tcl_Obj *new_escaped_result(Tcl_Interp *interp,
                            std::uint64_t length) noexcept {
    // The length is clamped, not cast: with a 32-bit size_t, 2^32 + 5 would wrap to 5 and give a
    // buffer far too small for the text.
    return base::new_result(
        interp, length > SIZE_MAX ? SIZE_MAX : std::size_t(length),
        kWriteSlack);
}

int refuse_character(Tcl_Interp *interp, std::string_view text,
                     const Measure &m, const base::Message &message,
                     const char *where) noexcept {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04lX",
                  static_cast<unsigned long>(m.code));
    char index[32];
    // The offset counts bytes, so the characters before it are counted: with a two-byte character
    // first, offset 2 gives index 1.
    std::snprintf(index, sizeof index, "%lld",
                  static_cast<long long>(Tcl_NumUtfChars(
                      text.data(), static_cast<Tcl_Size>(m.offset))));
    // The text in where goes to the message only; the error code gets just the code point and the
    // index.
    return base::fail_with(interp, message, {code, index, where},
                           {code, index});
}

int refuse_name(Tcl_Interp *interp, const base::Message &message,
                Tcl_Obj *name) noexcept {
    return base::fail_with(interp, message, {Tcl_GetString(name)},
                           {Tcl_GetString(name)});
}

} // namespace kelto::markup
