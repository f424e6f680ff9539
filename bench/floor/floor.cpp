/*
 * floor.cpp --
 *
 *     The floor of the benchmark: a stubs extension whose commands do as
 *     little as a command can.  floor_w writes a constant three-byte text
 *     to the current file with fputs, floor_r sets a short static result;
 *     both accept and ignore any arguments.  They are string-argument
 *     commands like the package's own, so timing them gives the cost of
 *     Tcl's command dispatch that no extension avoids.  floor_output
 *     chooses the file floor_w writes to, as output does for the package.
 *     floor_copy writes its one argument with fputs: the least a command
 *     that writes a long text given to it can cost.
 */

#include <cstdio>

#include <tcl.h>

namespace {

/* The file floor_w writes to, or null for stdout.  Process-wide. */
FILE *current = nullptr;

FILE *target() { return current != nullptr ? current : stdout; }

int floor_w(ClientData, Tcl_Interp *, int, const char *[]) {
    fputs("abc", target());
    return TCL_OK;
}

int floor_copy(ClientData, Tcl_Interp *, int argc, const char *argv[]) {
    if (argc > 1) {
        fputs(argv[1], target());
    }
    return TCL_OK;
}

int floor_r(ClientData, Tcl_Interp *interp, int, const char *[]) {
    static char text[] = "abc";
    Tcl_SetResult(interp, text, TCL_STATIC);
    return TCL_OK;
}

/* floor_output ?path?: opens path for floor_w, or goes back to stdout. */
int floor_output(ClientData, Tcl_Interp *interp, int argc,
                 const char *argv[]) {
    if (current != nullptr) {
        fclose(current);
        current = nullptr;
    }
    if (argc < 2) {
        return TCL_OK;
    }
    current = fopen(argv[1], "w+");
    if (current == nullptr) {
        static char error[] = "can not open file";
        Tcl_SetResult(interp, error, TCL_STATIC);
        return TCL_ERROR;
    }
    return TCL_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
Floor_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.1", 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateCommand(interp, "floor_w", floor_w, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_r", floor_r, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_copy", floor_copy, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_output", floor_output, nullptr,
                      nullptr);
    Tcl_PkgProvide(interp, "Floor", "1.0");
    return TCL_OK;
}
