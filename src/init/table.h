/*
 * table.h --
 *
 *     The command table: every command of the package with its handler,
 *     exported symbol, argument limit and usage text, in registration
 *     order, ended by a null row; and the counts that follow from the
 *     lists it is made from.
 */

#ifndef KELTO_INIT_TABLE_H
#define KELTO_INIT_TABLE_H

#include <cstddef>

#include <tcl.h>

#include "../markup/forms.h"

namespace kelto::init {

struct Command {
    const char *name;     /* Tcl command name, or null at the end */
    Tcl_CmdProc *proc;    /* handler */
    const char *symbol;   /* exported name of the handler */
    const char *usage;    /* result for too many arguments, or null */
    int limit;            /* greatest argument count, command name included */
};

/* The element names of tags.def. */
inline constexpr const char *kTags[] = {
#define KELTO_TAG(tag, TAG, steps) #tag,
#include "../markup/tags.def"
#undef KELTO_TAG
};
inline constexpr std::size_t kTagCount = sizeof kTags / sizeof kTags[0];

/* The forms of forms.h, and so the commands of a tag in one letter case. */
#define KELTO_COUNT_FORM(...) +1
inline constexpr std::size_t kFormCount =
    0 KELTO_FORMS(KELTO_COUNT_FORM, t, Plain, false);
#undef KELTO_COUNT_FORM

/* The commands of commands.def. */
#define KELTO_COMMAND(...) +1
inline constexpr std::size_t kOtherCount = 0
#include "../base/commands.def"
    ;
#undef KELTO_COMMAND

inline constexpr std::size_t kElementCount = kTagCount * 2 * kFormCount;
inline constexpr std::size_t kCommandCount = kElementCount + kOtherCount;

/* kCommandCount rows and the null row (table.cpp checks the count). */
extern const Command kCommands[];

} // namespace kelto::init

#endif
