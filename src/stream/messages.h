/*
 * messages.h --
 *
 *     The package's fixed messages (messages.def) and the one way each is
 *     reported: as a command's result with TCL_ERROR, or, where no command
 *     can be told, on standard error.
 */

#ifndef KELTO_STREAM_MESSAGES_H
#define KELTO_STREAM_MESSAGES_H

#include <tcl.h>

namespace kelto::stream {

#define KELTO_MESSAGE(constant, text) inline constexpr char constant[] = text;
#include "messages.def"
#undef KELTO_MESSAGE

/* The usage column of a command that fails with an empty result. */
inline constexpr const char *kNoUsage = nullptr;

/* Sets a fixed message as the result and returns TCL_ERROR. */
inline int fail(Tcl_Interp *interp, const char *message) noexcept {
    Tcl_SetResult(interp, const_cast<char *>(message), TCL_STATIC);
    return TCL_ERROR;
}

/* TCL_ERROR with kWriteError: something written was lost. */
inline int write_error(Tcl_Interp *interp) noexcept {
    return fail(interp, kWriteError);
}

/*
 * Writes a fixed message and a line end to standard error, its "%s"
 * replaced by text.
 */
void print_error(const char *message, const char *text = "") noexcept;

} // namespace kelto::stream

#endif
