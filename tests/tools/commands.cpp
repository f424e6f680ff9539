/*
 * commands.cpp --
 *
 *     Prints the command table, one row a line: the Tcl command name, a
 *     tab and the exported handler symbol, in registration order.  The
 *     bad-input tests read it, so they cover exactly the registered
 *     commands.
 */

#include <cstdio>

#include "../../src/init/table.h"

int main() {
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        std::printf("%s\t%s\n", c->name, c->symbol);
    }
    return 0;
}
