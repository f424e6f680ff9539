/*
 * commands.h --
 *
 *     The declarations of every element command handler, derived from the
 *     tag lists (markup/tags.def and markup/tags5.def) and the forms
 *     (markup/forms.h).  Only the command tables need them all; the
 *     handlers of the other commands are declared by base/handler.h from
 *     base/commands.def.
 */

#ifndef KELTO_INIT_COMMANDS_H
#define KELTO_INIT_COMMANDS_H

#include "../base/handler.h"
#include "../markup/forms.h"

#define KELTO_DECLARE_ELEMENT(form, t, steps, upper, prefix, suffix, limit, \
                              synopsis, bare, ending)                         \
    KELTO_DECLARE_HANDLER(KELTO_ELEMENT_HANDLER(form, t),                    \
                          KELTO_ELEMENT_SYMBOL(t, prefix, suffix))
#define KELTO_TAG(tag, TAG, steps)                                           \
    KELTO_BOTH_CASES(KELTO_DECLARE_ELEMENT, tag, TAG, steps)
#include "../markup/tags.def"
#undef KELTO_TAG
#define KELTO_TAG5(tag, kind) KELTO_FORMS5(KELTO_DECLARE_ELEMENT, tag, kind)
#include "../markup/tags5.def"
#undef KELTO_TAG5
#undef KELTO_DECLARE_ELEMENT

#endif
