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
 *         kelto-commands --exports         the names the library exports:
 *                                          its entry points and the
 *                                          handlers of both tables, one a
 *                                          line
 *         kelto-commands --version-script  the linker version script that
 *                                          exports these, and nothing else
 *
 *     With --html5 first, the table, --tags and --counts are those of the
 *     HTML5 set, KELTO::html5 ("others 0").
 */

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "../src/base/handler.h"
#include "../src/init/table.h"

namespace {

using kelto::init::Command;

void print_table(const Command *table) {
    for (const Command *c = table; c->name != nullptr; ++c) {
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

template <std::size_t N>
void print_tags(const char *const (&tags)[N]) {
    for (const char *tag : tags) {
        std::puts(tag);
    }
}

void print_counts(std::size_t commands, std::size_t elements,
                  std::size_t tags, std::size_t others) {
    std::printf("commands %zu\nelements %zu\ntags %zu\nothers %zu\n",
                commands, elements, tags, others);
}

void print_words() {
#define KELTO_USAGE(constant, text)
#define KELTO_MESSAGE(constant, word, text) std::puts(word);
#define KELTO_NOTE(constant, text)
#include "../src/base/messages.def"
#undef KELTO_NOTE
#undef KELTO_MESSAGE
#undef KELTO_USAGE
}

void print_messages() {
#define KELTO_USAGE(constant, text) std::puts(text);
#define KELTO_MESSAGE(constant, word, text) std::puts(text);
#define KELTO_NOTE(constant, text) std::puts(text);
#include "../src/base/messages.def"
#undef KELTO_NOTE
#undef KELTO_MESSAGE
#undef KELTO_USAGE
}

/* Prints each exported name between before and after. */
void print_exports(const char *before, const char *after) {
    for (const char *entry : kelto::init::kEntryPoints) {
        std::printf("%s%s%s\n", before, entry, after);
    }
    for (const Command *table :
         {kelto::init::kCommands, kelto::init::kHtml5Commands}) {
        for (const Command *c = table; c->name != nullptr; ++c) {
            std::printf("%s%s%s\n", before, c->symbol, after);
        }
    }
}

void print_version_script() {
    std::puts("{\n  global:");
    print_exports("    ", ";");
    std::puts("  local:\n    *;\n};");
}

} // namespace

int main(int argc, char *argv[]) {
    using namespace kelto::init;
    const bool html5 = argc >= 2 && std::strcmp(argv[1], "--html5") == 0;
    if (html5) {
        --argc;
        ++argv;
    }
    if (argc == 1) {
        print_table(html5 ? kHtml5Commands : kCommands);
    } else if (argc == 2 && std::strcmp(argv[1], "--tags") == 0) {
        if (html5) {
            print_tags(kHtml5Tags);
        } else {
            print_tags(kTags);
        }
    } else if (argc == 2 && std::strcmp(argv[1], "--counts") == 0) {
        if (html5) {
            print_counts(kHtml5CommandCount, kHtml5CommandCount,
                         kHtml5TagCount, 0);
        } else {
            print_counts(kCommandCount, kElementCount, kTagCount,
                         kOtherCount);
        }
    } else if (html5) {
        std::fputs("usage: kelto-commands --html5 ?--tags|--counts?\n",
                   stderr);
        return 2;
    } else if (argc == 2 && std::strcmp(argv[1], "--exports") == 0) {
        print_exports("", "");
    } else if (argc == 2 && std::strcmp(argv[1], "--words") == 0) {
        print_words();
    } else if (argc == 2 && std::strcmp(argv[1], "--messages") == 0) {
        print_messages();
    } else if (argc == 2 && std::strcmp(argv[1], "--version-script") == 0) {
        print_version_script();
    } else {
        std::fputs("usage: kelto-commands ?--html5? ?--tags|--counts?\n"
                   "       kelto-commands "
                   "--messages|--words|--exports|--version-script\n",
                   stderr);
        return 2;
    }
    return 0;
}
