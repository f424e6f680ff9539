/*
 * result.cpp --
 *
 *     Builds a command result from pieces in one Tcl object: one allocation
 *     and one copy of each piece, however long the pieces are.  The object
 *     is the interpreter's own result object where that is free, so that a
 *     result costs no object of its own.
 */

#include "result.h"

#include "messages.h"
#include "tclver.h"

namespace kelto::base {

namespace {

/* Both forms of new_result, inlined into each. */
[[gnu::always_inline]] inline Tcl_Obj *
make_result(Tcl_Interp *interp, std::size_t total, std::size_t slack) {
    if (total > kelto::tcl::kSizeMax) {
        fail(interp, kTooLong);
        return nullptr;
    }
    /*
     * Tcl empties the result before it calls a command.  That empty
     * object, when nothing else holds it and it has no internal
     * representation, is ours to fill, as Tcl itself would; no argument
     * can be made of its bytes.  Otherwise the result is a new object.
     * Either way the bytes are allocated once and filled in place by the
     * caller.
     */
    Tcl_Obj *result = Tcl_GetObjResult(interp);
    if (Tcl_IsShared(result) || result->typePtr != nullptr ||
        result->length != 0) {
        result = Tcl_NewObj();
        Tcl_SetObjResult(interp, result);
    } else {
        Tcl_InvalidateStringRep(result);
    }
    char *out = static_cast<char *>(Tcl_Alloc(total + 1 + slack));
    result->bytes = out;
    result->length = static_cast<Tcl_Size>(total);
    out[total] = '\0';
    return result;
}

} // namespace

Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total) noexcept {
    return make_result(interp, total, 0);
}

Tcl_Obj *new_result(Tcl_Interp *interp, std::size_t total,
                    std::size_t slack) noexcept {
    return make_result(interp, total, slack);
}

} // namespace kelto::base
