/*
 * table.cpp --
 *
 *     The command table, derived row by row from the tag list, the form
 *     list and the list of the other commands.
 */

#include "table.h"

#include "commands.h"

namespace kelto::init {

const Command kCommands[kCommandCount + 1] = {
#define KELTO_ROW_FORM(form, tag, rule, pre, suf)                            \
    {KELTO_ELEMENT_NAME(tag, pre, suf), cmd::form##_##tag,                   \
     KELTO_ELEMENT_SYMBOL(tag, pre, suf)},
#define KELTO_TAG(tag, TAG, rule)                                            \
    KELTO_FORMS(KELTO_ROW_FORM, tag, rule)                                   \
    KELTO_FORMS(KELTO_ROW_FORM, TAG, rule)
#include "../markup/tags.def"
#undef KELTO_TAG
#undef KELTO_ROW_FORM
#define KELTO_COMMAND(cxx, name) {name, cmd::cxx, name "_code"},
#include "commands.def"
#undef KELTO_COMMAND
    {nullptr, nullptr, nullptr},
};

static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == kCommandCount + 1,
              "the table holds 949 commands and the null row");

} // namespace kelto::init
