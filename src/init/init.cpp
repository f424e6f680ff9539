/*
 * init.cpp --
 *
 *     The library's entry points, one per package.  Kelto_Init resets the
 *     output streams, binds to the stub table, registers every command of
 *     the command table and then the commands of ::kelto (escaping, tables
 *     and lists from data, channel and capture), binds an interpreter
 *     whose stdout is not C's standard output to its stdout channel, and
 *     announces KELTO.
 *     Kelto_html5_Init binds to the stub table, requires KELTO, registers
 *     the commands of the HTML5 set and announces KELTO::html5.  There is
 *     deliberately no _SafeInit for either, so Tcl refuses to load the
 *     packages into a safe interpreter: their commands write files.
 */

#include <tcl.h>

#include "kelto_version.h"

#include "../base/tclver.h"
#include "../markup/markup.h"
#include "../platform/export.h"
#include "../stream/stream.h"
#include "table.h"

namespace {

/* Creates the commands of a table in interp, in table order. */
void create_commands(Tcl_Interp *interp,
                     const kelto::init::Command *table) noexcept {
    for (const kelto::init::Command *c = table; c->name != nullptr; ++c) {
        Tcl_CreateCommand(interp, c->name, c->proc, nullptr, nullptr);
    }
}

} // namespace

KELTO_EXPORT int Kelto_Init(Tcl_Interp *interp) {
    /*
     * The streams are reset before the stub table is bound, so that a
     * failed initialisation too leaves both of them on standard output.
     */
    kelto::stream::reset_streams();
    if (Tcl_InitStubs(interp, kelto::tcl::kRequiredVersion, 0) == nullptr) {
        return TCL_ERROR;
    }
    kelto::stream::start_process();
    create_commands(interp, kelto::init::kCommands);
    kelto::markup::create_escape_commands(interp);
    kelto::markup::create_data_commands(interp);
    kelto::stream::create_commands(interp);
    Tcl_PkgProvide(interp, KELTO_PACKAGE_NAME, KELTO_VERSION);
    return TCL_OK;
}

/*
 * Kelto_html5_Init --
 *
 *     The entry point of KELTO::html5.  Its commands write through the
 *     streams of KELTO, so KELTO comes first: present already, or loaded
 *     as the interpreter's package index says.  The streams are left as
 *     they are: a document that KELTO's commands opened goes on.
 *
 * Results:
 *     TCL_OK, or TCL_ERROR with Tcl's message when the stub table cannot
 *     be bound or KELTO cannot be had.
 *
 * Side effects:
 *     Creates the commands of the HTML5 set in interp.
 */
KELTO_EXPORT int Kelto_html5_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, kelto::tcl::kRequiredVersion, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (Tcl_PkgRequire(interp, KELTO_PACKAGE_NAME, KELTO_VERSION, 0) ==
        nullptr) {
        return TCL_ERROR;
    }
    create_commands(interp, kelto::init::kHtml5Commands);
    Tcl_PkgProvide(interp, KELTO_HTML5_PACKAGE_NAME, KELTO_VERSION);
    return TCL_OK;
}
