/*
 * commands.cpp --
 *
 *     kelto-commands: prints what the library is built from, for the build
 *     and the tests.
 *
 *         kelto-commands                   the command table, one row a line:
 *                                          name, tab, exported symbol, tab,
 *                                          usage text (empty for none)
 *         kelto-commands --messages        every fixed message, one a line
 *         kelto-commands --version-script  the linker version script that
 *                                          exports Kelto_Init and the
 *                                          handlers, and nothing else
 */

#include <cstdio>
#include <cstring>

#include "../src/init/table.h"

namespace {

void print_table() {
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        std::printf("%s\t%s\t%s\n", c->name, c->symbol,
                    c->usage != nullptr ? c->usage : "");
    }
}

void print_messages() {
#define KELTO_MESSAGE(constant, text) std::puts(text);
#include "../src/stream/messages.def"
#undef KELTO_MESSAGE
}

void print_version_script() {
    std::puts("{\n  global:\n    Kelto_Init;");
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        std::printf("    %s;\n", c->symbol);
    }
    std::puts("  local:\n    *;\n};");
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 1) {
        print_table();
    } else if (argc == 2 && std::strcmp(argv[1], "--messages") == 0) {
        print_messages();
    } else if (argc == 2 && std::strcmp(argv[1], "--version-script") == 0) {
        print_version_script();
    } else {
        std::fputs("usage: kelto-commands ?--messages|--version-script?\n",
                   stderr);
        return 2;
    }
    return 0;
}
