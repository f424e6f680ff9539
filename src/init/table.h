/*
 * table.h --
 *
 *     The command table: every command of the package with its handler,
 *     exported symbol and usage text, in registration order, ended by a
 *     null row.
 */

#ifndef KELTO_INIT_TABLE_H
#define KELTO_INIT_TABLE_H

#include <cstddef>

#include <tcl.h>

namespace kelto::init {

struct Command {
    const char *name;     /* Tcl command name, or null at the end */
    Tcl_CmdProc *proc;    /* handler */
    const char *symbol;   /* exported name of the handler */
    const char *usage;    /* result for too many arguments, or null */
};

constexpr std::size_t kCommandCount = 949;

/* kCommandCount rows and the null row. */
extern const Command kCommands[kCommandCount + 1];

} // namespace kelto::init

#endif
