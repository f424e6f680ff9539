/*
 * commands.cpp --
 *
 *     kelto-commands: prints what the library is built from, for the build
 *     and the tests.
 *
 *         kelto-commands                   the command table, one row a line:
 *                                          name, tab, exported symbol, tab,
 *                                          argument limit (command name
 *                                          included; "any" for none), tab,
 *                                          usage text (empty for none)
 *         kelto-commands --tags            the element names, one a line
 *         kelto-commands --counts          the counts of the table: lines
 *                                          "commands N", "elements N",
 *                                          "tags N", "others N"
 *         kelto-commands --messages        every fixed message, one a line
 *         kelto-commands --words           the error code word of every
 *                                          fixed error, one a line
 *         kelto-commands --version-script  the linker version script that
 *                                          exports Kelto_Init and the
 *                                          handlers, and nothing else
 */

#include <cstdio>
#include <cstring>

#include "../src/base/handler.h"
#include "../src/init/table.h"

namespace {

void print_table() {
    for (const kelto::init::Command *c = kelto::init::kCommands;
         c->name != nullptr; ++c) {
        char limit[16];
        if (c->limit == kelto::base::kNoLimit) {
            std::snprintf(limit, sizeof limit, "any");
        } else {
            std::snprintf(limit, sizeof limit, "%d", c->limit);
        }
        std::printf("%s\t%s\t%s\t%s\n", c->name, c->symbol, limit,
                    c->usage != nullptr ? c->usage : "");
    }
}

void print_tags() {
    for (const char *tag : kelto::init::kTags) {
        std::puts(tag);
    }
}

void print_counts() {
    std::printf("commands %zu\nelements %zu\ntags %zu\nothers %zu\n",
                kelto::init::kCommandCount, kelto::init::kElementCount,
                kelto::init::kTagCount, kelto::init::kOtherCount);
}

void print_words() {
#define KELTO_USAGE(constant, text)
#define KELTO_MESSAGE(constant, word, text) std::puts(word);
#include "../src/base/messages.def"
#undef KELTO_MESSAGE
#undef KELTO_USAGE
}

void print_messages() {
#define KELTO_USAGE(constant, text) std::puts(text);
#define KELTO_MESSAGE(constant, word, text) std::puts(text);
#include "../src/base/messages.def"
#undef KELTO_MESSAGE
#undef KELTO_USAGE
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
    } else if (argc == 2 && std::strcmp(argv[1], "--tags") == 0) {
        print_tags();
    } else if (argc == 2 && std::strcmp(argv[1], "--counts") == 0) {
        print_counts();
    } else if (argc == 2 && std::strcmp(argv[1], "--words") == 0) {
        print_words();
    } else if (argc == 2 && std::strcmp(argv[1], "--messages") == 0) {
        print_messages();
    } else if (argc == 2 && std::strcmp(argv[1], "--version-script") == 0) {
        print_version_script();
    } else {
        std::fputs("usage: kelto-commands "
                   "?--tags|--counts|--messages|--words|--version-script?\n",
                   stderr);
        return 2;
    }
    return 0;
}
