/*
 * table.cpp --
 *
 *     The command table, derived row by row from the tag list, the forms
 *     and the list of the other commands.
 */

#include "table.h"

#include "../stream/messages.h"
#include "commands.h"

namespace kelto::init {

using namespace stream; /* the usage constants of commands.def */

const Command kCommands[kCommandCount + 1] = {
#define KELTO_ELEMENT_ROW(form, t, rule, upper, prefix, suffix, limit, bare) \
    {KELTO_ELEMENT_NAME(t, prefix, suffix),                                  \
     cmd::KELTO_ELEMENT_HANDLER(form, t),                                    \
     KELTO_ELEMENT_SYMBOL(t, prefix, suffix), nullptr},
#define KELTO_TAG(tag, TAG, rule)                                            \
    KELTO_BOTH_CASES(KELTO_ELEMENT_ROW, tag, TAG, rule)
#include "../markup/tags.def"
#undef KELTO_TAG
#undef KELTO_ELEMENT_ROW
#define KELTO_COMMAND(cxx, name, usage) {name, cmd::cxx, name "_code", usage},
#include "commands.def"
#undef KELTO_COMMAND
    {nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == kCommandCount + 1,
              "the table holds 949 commands and the null row");

} // namespace kelto::init
