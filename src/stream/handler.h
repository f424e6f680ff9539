/*
 * handler.h --
 *
 *     What a file of command handlers needs: the handler signature and the
 *     macro that defines a handler.  A handler has a legal C++ name in
 *     kelto::cmd and is exported under its command's name with "_code"
 *     appended, through an asm label.  Only the command table (init/) sees
 *     the declarations of all of them.
 */

#ifndef KELTO_STREAM_HANDLER_H
#define KELTO_STREAM_HANDLER_H

#include <tcl.h>

/* What the library exports: Kelto_Init and the handlers, nothing else. */
#ifdef _WIN32
/* A DLL exports what is marked so, and then nothing else. */
#define KELTO_EXPORT extern "C" __declspec(dllexport)
#else
#define KELTO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

/* A handler is a Tcl string-argument command procedure. */
#define KELTO_HANDLER_TYPE(cxx)                                              \
    int cxx(ClientData, [[maybe_unused]] Tcl_Interp *interp,                 \
            [[maybe_unused]] int argc, [[maybe_unused]] const char *argv[])  \
        noexcept

/* The declaration of a handler exported under the symbol sym. */
#define KELTO_DECLARE_HANDLER(cxx, sym)                                      \
    namespace kelto::cmd {                                                   \
    KELTO_EXPORT KELTO_HANDLER_TYPE(cxx) asm(sym);                           \
    }

/*
 * Declares and begins the definition of the handler of the Tcl command
 * name:  KELTO_HANDLER(Output, "output") { ... }
 */
#define KELTO_HANDLER(cxx, name)                                             \
    KELTO_DECLARE_HANDLER(cxx, name "_code")                                 \
    KELTO_HANDLER_TYPE(kelto::cmd::cxx)

#endif
