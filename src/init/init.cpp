/*
 * init.cpp --
 *
 *     Kelto_Init, the package's only entry point: resets the output
 *     streams, binds to the stub table, registers every command of the
 *     command table and then the object commands of ::kelto (escaping
 *     text, and tables and lists from data), and announces the package.
 *     There is deliberately no Kelto_SafeInit, so Tcl refuses to load the
 *     package into a safe interpreter: its commands write files.
 */

#include <tcl.h>

#include "kelto_version.h"

#include "../base/tclver.h"
#include "../markup/markup.h"
#include "../platform/export.h"
#include "../stream/stream.h"
#include "table.h"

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
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        Tcl_CreateCommand(interp, c->name, c->proc, nullptr, nullptr);
    }
    kelto::markup::create_escape_commands(interp);
    kelto::markup::create_data_commands(interp);
    Tcl_PkgProvide(interp, KELTO_PACKAGE_NAME, KELTO_VERSION);
    return TCL_OK;
}
