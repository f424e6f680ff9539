/*
 * commands.h --
 *
 *     Declarations of every command handler of the package, derived from
 *     the tag list (markup/tags.def), the form list below and the list of
 *     the other commands (init/commands.def).  Each handler has a legal C++
 *     name and is exported under the command's name with "_code" appended,
 *     through an asm label; nothing else of the library is visible.
 */

#ifndef KELTO_INIT_COMMANDS_H
#define KELTO_INIT_COMMANDS_H

#include <tcl.h>

/*
 * The five forms of an element command, in command-table order:
 *     X(form, tag, rule, command prefix, command suffix)
 * The form names are those of markup::Form.
 */
#define KELTO_FORMS(X, tag, rule)                                            \
    X(Start, tag, rule, "_", "")                                             \
    X(End, tag, rule, "", "_")                                               \
    X(Empty, tag, rule, "__", "")                                            \
    X(Text, tag, rule, "_", "_")                                             \
    X(EmptyText, tag, rule, "__", "_")

/* The Tcl name and the exported symbol of an element command. */
#define KELTO_ELEMENT_NAME(tag, pre, suf) pre #tag suf
#define KELTO_ELEMENT_SYMBOL(tag, pre, suf) pre #tag suf "_code"

/* A handler is a Tcl string-argument command procedure. */
#define KELTO_HANDLER_TYPE(cxx)                                              \
    int cxx(ClientData, Tcl_Interp *interp, int argc, const char *argv[])    \
        noexcept

#define KELTO_DECLARE(cxx, sym)                                              \
    extern "C" __attribute__((visibility("default")))                        \
    KELTO_HANDLER_TYPE(cxx) asm(sym);

namespace kelto::cmd {

#define KELTO_DECLARE_FORM(form, tag, rule, pre, suf)                        \
    KELTO_DECLARE(form##_##tag, KELTO_ELEMENT_SYMBOL(tag, pre, suf))
#define KELTO_TAG(tag, TAG, rule)                                            \
    KELTO_FORMS(KELTO_DECLARE_FORM, tag, rule)                               \
    KELTO_FORMS(KELTO_DECLARE_FORM, TAG, rule)
#include "../markup/tags.def"
#undef KELTO_TAG
#undef KELTO_DECLARE_FORM

#define KELTO_COMMAND(cxx, name) KELTO_DECLARE(cxx, name "_code")
#include "commands.def"
#undef KELTO_COMMAND

} // namespace kelto::cmd

/* The definition of a handler declared above. */
#define KELTO_DEFINE(cxx) KELTO_HANDLER_TYPE(kelto::cmd::cxx)

#endif
