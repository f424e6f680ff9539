/*
 * floor.cpp --
 *
 *     The floor of the benchmark: a stubs extension whose commands do as
 *     little as a command can.  floor_w writes a constant three-byte text
 *     to the current file with fputs, floor_r sets a short static result;
 *     both accept and ignore any arguments.  They are string-argument
 *     commands like the package's own, so timing them gives the cost of
 *     Tcl's command dispatch that no extension avoids.  floor_output
 *     chooses the file floor_w writes to, as output does for the package,
 *     with a stdio buffer of the size the package gives a document file.
 *     floor_copy writes its one argument with fputs: the least a command
 *     that writes a long text given to it can cost.  floor_memcpy is a
 *     baseline for large results: the best time of copying a block into
 *     memory that is already mapped and warm, in this process.
 */

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../src/base/tclver.h"

namespace {

/* The file floor_w writes to, or null for stdout.  Process-wide. */
FILE *current = nullptr;

/* Its buffer: 64 KiB, as the package's document file has (src/stream). */
char buffer[65536];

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
    setvbuf(current, buffer, _IOFBF, sizeof buffer);
    return TCL_OK;
}

/*
 * floor_memcpy bytes rounds: the best of rounds copies of bytes from one
 * block into another, both allocated and written once before, in seconds.
 */
int floor_memcpy(ClientData, Tcl_Interp *interp, int argc,
                 const char *argv[]) {
    if (argc != 3) {
        static char usage[] = "usage: floor_memcpy bytes rounds";
        Tcl_SetResult(interp, usage, TCL_STATIC);
        return TCL_ERROR;
    }
    std::size_t bytes = std::strtoul(argv[1], nullptr, 10);
    int rounds = std::atoi(argv[2]);
    char *source = static_cast<char *>(std::malloc(bytes + 1));
    char *copy = static_cast<char *>(std::malloc(bytes + 1));
    if (source == nullptr || copy == nullptr) {
        std::free(source);
        std::free(copy);
        static char error[] = "out of memory";
        Tcl_SetResult(interp, error, TCL_STATIC);
        return TCL_ERROR;
    }
    std::memset(source, 'x', bytes);
    std::memset(copy, 0, bytes + 1);
    double best = 1e9;
    unsigned sum = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(copy, source, bytes);
        /* Reading one byte keeps the copy from being optimised away. */
        sum += static_cast<unsigned char>(
            *static_cast<volatile char *>(copy + bytes / 2));
        double t = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start).count();
        best = t < best ? t : best;
    }
    std::free(source);
    std::free(copy);
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(best + 0.0 * sum));
    return TCL_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
Floor_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, kelto::tcl::kRequiredVersion, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateCommand(interp, "floor_w", floor_w, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_r", floor_r, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_copy", floor_copy, nullptr, nullptr);
    Tcl_CreateCommand(interp, "floor_output", floor_output, nullptr,
                      nullptr);
    Tcl_CreateCommand(interp, "floor_memcpy", floor_memcpy, nullptr,
                      nullptr);
    Tcl_PkgProvide(interp, "Floor", "1.0");
    return TCL_OK;
}
