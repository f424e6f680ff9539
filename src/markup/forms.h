/*
 * forms.h --
 *
 *     The five forms of an element command, once, and the expansion of a
 *     tag into its commands: for a tag of tags.def its ten commands (five
 *     forms in each letter case), for a tag of tags5.def the forms of its
 *     kind.  The element handlers, the command tables and the exports are
 *     all derived from these.
 */

#ifndef KELTO_MARKUP_FORMS_H
#define KELTO_MARKUP_FORMS_H

/*
 * One row per form, in command-table order:
 *     X(form, t, steps, upper, prefix, suffix, limit, synopsis, bare,
 *       ending)
 * with the command name prefix t suffix, the greatest argument count
 * (command name included), the arguments as a usage line names them
 * after the command name (wrong # args: should be "_p ?attributes?"),
 * what the command writes or returns for the element name t when given
 * no argument, and how an empty element ends after its name or
 * attributes: Slash ("<p/>"), SpacedSlash ("<wbr />") or EndTag
 * ("<section></section>").  The element text form takes its content
 * alone, or its attributes and then its content.
 */
#define KELTO_EMPTY_END_Slash(t) "/>"
#define KELTO_EMPTY_END_SpacedSlash(t) " />"
#define KELTO_EMPTY_END_EndTag(t) "></" #t ">"
#define KELTO_EMPTY(t, ending) "<" #t KELTO_EMPTY_END_##ending(t)

#define KELTO_FORM_START(X, t, steps, upper, ending)                         \
    X(Start, t, steps, upper, "_", "", 2, "?attributes?", "<" #t ">", ending)
#define KELTO_FORM_END(X, t, steps, upper, ending)                           \
    X(End, t, steps, upper, "", "_", 1, "", "</" #t ">\n", ending)
#define KELTO_FORM_EMPTY(X, t, steps, upper, ending)                         \
    X(Empty, t, steps, upper, "__", "", 2, "?attributes?",                   \
      KELTO_EMPTY(t, ending) "\n", ending)
#define KELTO_FORM_ELEMENT(X, t, steps, upper, ending)                       \
    X(Element, t, steps, upper, "_", "_", 3, "??attributes? content?",       \
      KELTO_EMPTY(t, ending), ending)
#define KELTO_FORM_EMPTY_ELEMENT(X, t, steps, upper, ending)                 \
    X(EmptyElement, t, steps, upper, "__", "_", 2, "?attributes?",           \
      KELTO_EMPTY(t, ending), ending)

/* All five forms, in command-table order. */
#define KELTO_FORMS(X, t, steps, upper, ending)                              \
    KELTO_FORM_START(X, t, steps, upper, ending)                             \
    KELTO_FORM_END(X, t, steps, upper, ending)                               \
    KELTO_FORM_EMPTY(X, t, steps, upper, ending)                             \
    KELTO_FORM_ELEMENT(X, t, steps, upper, ending)                           \
    KELTO_FORM_EMPTY_ELEMENT(X, t, steps, upper, ending)

/*
 * The ten commands of a tag of tags.def: its five forms in lower case,
 * then in capitals.  An empty element is an empty-element tag, "<p/>".
 */
#define KELTO_BOTH_CASES(X, tag, TAG, steps)                                 \
    KELTO_FORMS(X, tag, steps, false, Slash)                                 \
    KELTO_FORMS(X, TAG, steps, true, Slash)

/*
 * The commands of a tag of tags5.def, by its kind, in lower case only;
 * every one is read alike by an XML parser and by an HTML parser.  A
 * Normal element has all five forms, and its empty forms write a start
 * and an end tag ("<section></section>"): an HTML parser reads
 * "<section/>" as a start tag that is never closed.  A Void element has
 * the two empty forms only, written "<wbr />": the blank before the slash
 * keeps an HTML parser from reading the slash into an unquoted attribute
 * value, as HTML-compatible XHTML has always written it.
 */
#define KELTO_FORMS5_Normal(X, t) KELTO_FORMS(X, t, Plain, false, EndTag)
#define KELTO_FORMS5_Void(X, t)                                              \
    KELTO_FORM_EMPTY(X, t, Plain, false, SpacedSlash)                        \
    KELTO_FORM_EMPTY_ELEMENT(X, t, Plain, false, SpacedSlash)
#define KELTO_FORMS5(X, t, kind) KELTO_FORMS5_##kind(X, t)

/* The Tcl name, the handler's C++ name and its exported symbol. */
#define KELTO_ELEMENT_NAME(t, prefix, suffix) prefix #t suffix
#define KELTO_ELEMENT_HANDLER(form, t) form##_##t
#define KELTO_ELEMENT_SYMBOL(t, prefix, suffix) prefix #t suffix "_code"

#endif
