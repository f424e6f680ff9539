/*
 * forms.h --
 *
 *     The five forms of an element command, once, and the expansion of a
 *     tag of tags.def into its ten commands (five forms in each letter
 *     case).  The element handlers, the command table and the exports are
 *     all derived from these.
 */

#ifndef KELTO_MARKUP_FORMS_H
#define KELTO_MARKUP_FORMS_H

/*
 * One row per form, in command-table order:
 *     X(form, t, steps, upper, prefix, suffix, limit, bare)
 * with the command name prefix t suffix, the greatest argument count
 * (command name included) and what the command writes or returns for the
 * element name t when given no argument.
 */
#define KELTO_FORMS(X, t, steps, upper)                                      \
    X(Start, t, steps, upper, "_", "", 2, "<" #t ">")                        \
    X(End, t, steps, upper, "", "_", 1, "</" #t ">\n")                       \
    X(Empty, t, steps, upper, "__", "", 2, "<" #t "/>\n")                    \
    X(Element, t, steps, upper, "_", "_", 3, "<" #t "/>")                    \
    X(EmptyElement, t, steps, upper, "__", "_", 2, "<" #t "/>")

/* The ten commands of a tag: its five forms in lower case, then capitals. */
#define KELTO_BOTH_CASES(X, tag, TAG, steps)                                 \
    KELTO_FORMS(X, tag, steps, false)                                        \
    KELTO_FORMS(X, TAG, steps, true)

/* The Tcl name, the handler's C++ name and its exported symbol. */
#define KELTO_ELEMENT_NAME(t, prefix, suffix) prefix #t suffix
#define KELTO_ELEMENT_HANDLER(form, t) form##_##t
#define KELTO_ELEMENT_SYMBOL(t, prefix, suffix) prefix #t suffix "_code"

#endif
