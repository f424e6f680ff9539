/*
 * object_commands.h --
 *
 *     What the object commands of ::kelto share: a value's bytes as Tcl
 *     holds them, a result made for escaped text, and the errors that
 *     refuse a character XML cannot carry or a name that is not an XML
 *     name.
 */

#ifndef KELTO_MARKUP_OBJECT_COMMANDS_H
#define KELTO_MARKUP_OBJECT_COMMANDS_H

#include <cstdint>
#include <string_view>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "escape.h"

namespace kelto::markup {

/*
 * The bytes of a value's string, with the length Tcl has: read from the
 * value itself when it has its string (the case of most data), else made
 * by Tcl.
 */
inline std::string_view text_of(Tcl_Obj *obj) noexcept {
    if (obj->bytes != nullptr) {
        return {obj->bytes, static_cast<std::size_t>(obj->length)};
    }
    Tcl_Size length;
    const char *bytes = Tcl_GetStringFromObj(obj, &length);
    return {bytes, static_cast<std::size_t>(length)};
}

/*
 * Makes the interpreter result an object for length bytes (which may not
 * even fit a size_t), with room for what write_escaped stores beyond its
 * end, as new_result does; null, with the error set, when it is longer
 * than a Tcl value can hold.  The caller writes the terminating null
 * after the text.
 */
Tcl_Obj *new_escaped_result(Tcl_Interp *interp,
                            std::uint64_t length) noexcept;

/*
 * A refused character of text: message (one of the CHARACTER messages)
 * with the character's code point, its index counted in characters as
 * Tcl counts them, from 0, and where, the text that says which value held
 * it (an attribute's name, an item's index; unused by kCharacterError).
 * The error code is {KELTO CHARACTER U+0001 5}.
 */
int refuse_character(Tcl_Interp *interp, std::string_view text,
                     const Measure &m, const base::Message &message,
                     const char *where = "") noexcept;

/* A name refused by message; the error code is {KELTO word name}. */
int refuse_name(Tcl_Interp *interp, const base::Message &message,
                Tcl_Obj *name) noexcept;

} // namespace kelto::markup

#endif
