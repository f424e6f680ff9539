/*
 * result.h --
 *
 *     The result builder that every command returning markup uses: the
 *     interpreter result made once, at its exact size, from text pieces.
 */

#ifndef KELTO_BASE_RESULT_H
#define KELTO_BASE_RESULT_H

#include <cstddef>

#include <tcl.h>

#include "pieces.h"

namespace kelto::base {

/*
 * Makes the interpreter result an object whose string is total bytes,
 * uninitialised but for the terminating null, and returns it; or returns
 * null when total exceeds what a Tcl value can hold (the result is then
 * an error message).  The caller fills the bytes before it returns to Tcl.
 */
Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total) noexcept;

/*
 * The same, with slack bytes more in the block after the null, for a
 * writer that stores beyond the end of what it writes; such a caller
 * writes the null again when it is done.
 */
Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total,
                    std::size_t slack) noexcept;

/*
 * Sets the interpreter result to the pieces put together, built once in
 * place in the result object.  TCL_OK, or TCL_ERROR with a message when the
 * text would exceed what a Tcl value can hold.  Literals are passed as
 * they are, run-time texts as Pieces.  Inlined, so that the lengths of
 * a handler's fixed pieces are known where they are copied.
 */
template <typename... P>
[[gnu::always_inline]] inline int set_result(Tcl_Interp *interp,
                                             const P &...pieces) noexcept {
    Tcl_Obj *result = new_result(interp, (piece_length(pieces) + ...));
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *out = result->bytes;
    ((out = copy_piece(out, pieces)), ...);
    return TCL_OK;
}

} // namespace kelto::base

#endif
