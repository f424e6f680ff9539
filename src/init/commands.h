/*
 * commands.h --
 *
 *     The declarations of every command handler of the package, derived
 *     from the tag list (markup/tags.def), the forms (markup/forms.h) and
 *     the list of the other commands (commands.def).  Only the command
 *     table needs them all; a handler's own file declares it through
 *     stream/handler.h.
 */

#ifndef KELTO_INIT_COMMANDS_H
#define KELTO_INIT_COMMANDS_H

#include "../markup/forms.h"
#include "../stream/handler.h"

#define KELTO_DECLARE_ELEMENT(form, t, rule, upper, prefix, suffix, limit,  \
                              bare)                                          \
    KELTO_DECLARE_HANDLER(KELTO_ELEMENT_HANDLER(form, t),                    \
                          KELTO_ELEMENT_SYMBOL(t, prefix, suffix))
#define KELTO_TAG(tag, TAG, rule)                                            \
    KELTO_BOTH_CASES(KELTO_DECLARE_ELEMENT, tag, TAG, rule)
#include "../markup/tags.def"
#undef KELTO_TAG
#undef KELTO_DECLARE_ELEMENT

#define KELTO_COMMAND(cxx, name, usage) KELTO_DECLARE_HANDLER(cxx, name "_code")
#include "commands.def"
#undef KELTO_COMMAND

#endif
