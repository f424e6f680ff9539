/*
 * table.h --
 *
 *     The command tables of the library's two packages: for KELTO every
 *     command with its handler, exported symbol, argument limit and usage
 *     text, in registration order, ended by a null row, and the same for
 *     the HTML5 set, KELTO::html5; the counts that follow from the lists
 *     they are made from; and the entry points.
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
    0 KELTO_FORMS(KELTO_COUNT_FORM, t, Plain, false, Slash);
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

/* The element names of tags5.def, the HTML5 set. */
inline constexpr const char *kHtml5Tags[] = {
#define KELTO_TAG5(tag, kind) #tag,
#include "../markup/tags5.def"
#undef KELTO_TAG5
};
inline constexpr std::size_t kHtml5TagCount =
    sizeof kHtml5Tags / sizeof kHtml5Tags[0];

/* The commands of the HTML5 set: the forms of each tag's kind. */
#define KELTO_COUNT_FORM(...) +1
#define KELTO_TAG5(tag, kind) KELTO_FORMS5(KELTO_COUNT_FORM, tag, kind)
inline constexpr std::size_t kHtml5CommandCount = 0
#include "../markup/tags5.def"
    ;
#undef KELTO_TAG5
#undef KELTO_COUNT_FORM

/* kHtml5CommandCount rows and the null row. */
extern const Command kHtml5Commands[];

/*
 * The library's entry points, one per package, as init.cpp defines them:
 * with the handlers of both tables, all that the library exports.
 */
inline constexpr const char *kEntryPoints[] = {"Kelto_Init",
                                               "Kelto_html5_Init"};

} // namespace kelto::init

#endif
