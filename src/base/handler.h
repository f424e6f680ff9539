/*
 * handler.h --
 *
 *     What a file of command handlers needs: the handler signature, the
 *     rows of commands.def and the macro that defines a handler.  A
 *     handler has a legal C++ name in kelto::cmd and is exported under its
 *     command's name with "_code" appended, through an asm label.
 */

#ifndef KELTO_BASE_HANDLER_H
#define KELTO_BASE_HANDLER_H

#include <climits>

#include <tcl.h>

#include "../platform/export.h"
#include "messages.h"

namespace kelto::base {

/* The limit of a command that takes any number of arguments. */
inline constexpr int kNoLimit = INT_MAX;

/*
 * The argument limit, usage text, name and synopsis of each command of
 * commands.def.
 */
namespace rows {
#define KELTO_COMMAND(cxx, name, limit, usage, synopsis)                     \
    struct cxx {                                                             \
        static constexpr int kLimit = limit;                                 \
        static constexpr const char *kUsage = usage;                         \
        static constexpr const char *kName = name;                           \
        static constexpr const char *kSynopsis = synopsis;                   \
    };
#include "commands.def"
#undef KELTO_COMMAND
} // namespace rows

} // namespace kelto::base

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

/* Every handler of commands.def, declared under its symbol. */
#define KELTO_COMMAND(cxx, name, limit, usage, synopsis)                     \
    KELTO_DECLARE_HANDLER(cxx, name "_code")
#include "commands.def"
#undef KELTO_COMMAND

/*
 * Begins the body of the handler of a command of commands.def:
 *
 *     KELTO_HANDLER(Output) { ... }
 *
 * The handler first checks the argument count against the row's limit
 * and fails with its usage text and its usage line; the body that follows
 * runs only with an argument count within it.  The body has one caller
 * and is inlined.
 */
#define KELTO_HANDLER(cxx)                                                   \
    namespace kelto::cmd::body {                                             \
    static int cxx(Tcl_Interp *interp, int argc, const char *argv[]) noexcept; \
    }                                                                        \
    KELTO_HANDLER_TYPE(kelto::cmd::cxx) {                                    \
        if (argc > kelto::base::rows::cxx::kLimit) {                         \
            using row = kelto::base::rows::cxx;                              \
            return kelto::base::wrong_args(interp, row::kUsage, row::kName,  \
                                           row::kSynopsis);                  \
        }                                                                    \
        return kelto::cmd::body::cxx(interp, argc, argv);                    \
    }                                                                        \
    int kelto::cmd::body::cxx([[maybe_unused]] Tcl_Interp *interp,           \
                              [[maybe_unused]] int argc,                     \
                              [[maybe_unused]] const char *argv[]) noexcept

#endif
