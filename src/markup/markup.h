/*
 * markup.h --
 *
 *     What the markup writers share with the definition-package commands:
 *     the result builder that every command returning markup uses, and the
 *     writer of one text between two fixed texts.
 */

#ifndef KELTO_MARKUP_MARKUP_H
#define KELTO_MARKUP_MARKUP_H

#include <cstddef>

#include <tcl.h>

#include "../stream/pieces.h"

namespace kelto::markup {

using stream::Piece;

/*
 * Makes the interpreter result an object whose string is total bytes,
 * uninitialised but for the terminating null, and returns it; or returns
 * null when total exceeds what a Tcl value can hold (the result is then
 * an error message).  The caller fills the bytes before it returns to Tcl.
 */
Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total) noexcept;

/*
 * Sets the interpreter result to the pieces put together, built once in
 * place in the result object.  TCL_OK, or TCL_ERROR with a message when the
 * text would exceed what a Tcl value can hold.  Literals are passed as
 * they are, run-time texts as Pieces.
 */
template <typename... P>
int set_result(Tcl_Interp *interp, const P &...pieces) noexcept {
    Tcl_Obj *result = new_result(interp, (stream::piece_length(pieces) + ...));
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *out = result->bytes;
    ((out = stream::copy_piece(out, pieces)), ...);
    return TCL_OK;
}

/*
 * A command that writes one text between two fixed texts to the document
 * stream: with no text it writes nothing, with more than one it fails,
 * setting its usage text as the result where it has one.
 */
struct Wrapper {
    const char *usage;   /* result for too many arguments, or null */
    Piece before;        /* written before the text */
    Piece after;         /* written after the text */
};

int write_wrapped(Tcl_Interp *interp, int argc, const char *argv[],
                  const Wrapper &wrapper) noexcept;

/*
 * Creates kelto::escape and kelto::attributes, the object commands that
 * escape text from outside for markup, in the ::kelto namespace.
 */
void create_escape_commands(Tcl_Interp *interp) noexcept;

} // namespace kelto::markup

#endif
