/*
 * result.cpp --
 *
 *     Builds a command result from pieces in one Tcl object: one allocation
 *     and one copy of each piece, however long the pieces are.
 */

#include "markup.h"

#include <climits>

namespace kelto::markup {

namespace {

constexpr const char kTooLong[] = "error: result too long";

} // namespace

Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total) noexcept {
    if (total > static_cast<std::size_t>(INT_MAX)) {
        Tcl_SetResult(interp, const_cast<char *>(kTooLong), TCL_STATIC);
        return nullptr;
    }
    /*
     * A new object has no internal representation, so its string is ours
     * to replace: the bytes are allocated once and filled in place.
     */
    Tcl_Obj *result = Tcl_NewObj();
    char *out = Tcl_Alloc(static_cast<unsigned int>(total) + 1);
    result->bytes = out;
    result->length = static_cast<int>(total);
    out[total] = '\0';
    return result;
}

} // namespace kelto::markup
