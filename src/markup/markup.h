/*
 * markup.h --
 *
 *     The tag formatter shared by the element commands, and the result
 *     builder that every command returning markup uses.
 */

#ifndef KELTO_MARKUP_MARKUP_H
#define KELTO_MARKUP_MARKUP_H

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <tcl.h>

namespace kelto::markup {

/* A run of bytes that goes into a result or a stream as it is. */
struct Piece {
    const char *text;
    std::size_t length;

    Piece(const char *t, std::size_t n) noexcept : text(t), length(n) {}
    /* NOLINTNEXTLINE(google-explicit-constructor): pieces read as texts */
    Piece(const char *t) noexcept : text(t), length(std::strlen(t)) {}
};

/*
 * Sets the interpreter result to the pieces put together, built once in
 * place in a new Tcl object.  TCL_OK, or TCL_ERROR with a message when the
 * text would exceed what a Tcl value can hold.
 */
int set_result(Tcl_Interp *interp, std::initializer_list<Piece> pieces) noexcept;

/*
 * A command that writes one text between two fixed texts to the document
 * stream: with no text it writes nothing, with more than one it fails,
 * setting its usage text as the result where it has one.
 */
struct Wrapper {
    const char *usage;   /* result for too many arguments, or null */
    const char *before;  /* written before the text */
    const char *after;   /* written after the text */
};

int write_wrapped(Tcl_Interp *interp, int argc, const char *argv[],
                  const Wrapper &wrapper) noexcept;

/* Sets a fixed text as the result and returns TCL_ERROR. */
int fail(Tcl_Interp *interp, const char *message) noexcept;

} // namespace kelto::markup

#endif
