/*
 * elements.cpp --
 *
 *     The 930 element commands: five forms for each tag of tags.def, in
 *     lower case and in capitals.  Every handler is one instantiation of
 *     element<>() with its element name, form and rule; tag_code formats.
 */

#include "../init/commands.h"
#include "../stream/stream.h"
#include "markup.h"

namespace kelto::markup {

namespace {

using stream::Slot;

enum class Form { Start, End, Empty, Text, EmptyText };

/* The rules of the tags whose commands have steps of their own. */
enum class Rule { Plain, Br, Html };

/* Greatest argument count, command name included, by form. */
constexpr int kLimit[] = {2, 1, 2, 3, 2};

/*
 * The texts of one element command, all fixed at build time: what it
 * writes or returns when given no argument ("<p>", "</p>\n", "<p/>\n",
 * "<p/>"), and the start tag ("<p>"), the start of a start tag with
 * attributes ("<p ") and the end tag ("</p>") that the other texts are
 * made of.
 */
struct Tag {
    Piece bare;
    Piece open;
    Piece open_attributes;
    Piece close;
};

#define KELTO_BARE_Start(t) "<" #t ">"
#define KELTO_BARE_End(t) "</" #t ">\n"
#define KELTO_BARE_Empty(t) "<" #t "/>\n"
#define KELTO_BARE_Text(t) "<" #t "/>"
#define KELTO_BARE_EmptyText(t) "<" #t "/>"

/*
 * tag_code --
 *
 *     Formats one element command.  The start, end and empty tag forms
 *     write to the document stream; the two text forms set the result.
 *     The argument count has been checked by the caller.
 */
template <Form F>
int tag_code(Tcl_Interp *interp, int argc, const char *argv[],
             const Tag &tag) noexcept {
    if (argc == 1) {
        if constexpr (F == Form::Text || F == Form::EmptyText) {
            return set_result(interp, tag.bare);
        } else {
            return stream::write_pieces(interp, Slot::Document, tag.bare);
        }
    }
    const Piece first(argv[1]);
    if constexpr (F == Form::Text) {
        if (argc == 2) {
            return set_result(interp, tag.open, first, tag.close);
        }
        return set_result(interp, tag.open_attributes, first, ">",
                          Piece(argv[2]), tag.close);
    } else if constexpr (F == Form::EmptyText) {
        return set_result(interp, tag.open_attributes, first, "/>");
    } else if constexpr (F == Form::Empty) {
        return stream::write_pieces(interp, Slot::Document,
                                    tag.open_attributes, first, "/>\n");
    } else {
        /* A start tag with attributes; the end tag takes none. */
        return stream::write_pieces(interp, Slot::Document,
                                    tag.open_attributes, first, ">\n");
    }
}

template <Form F, Rule R, bool Upper>
int element(Tcl_Interp *interp, int argc, const char *argv[],
            const Tag &tag) noexcept {
    constexpr bool kIsEnd = F == Form::End && R == Rule::Html;
    if (argc > kLimit[static_cast<int>(F)]) {
        if constexpr (kIsEnd && !Upper) {
            /* html_ with an argument leaves the document file first. */
            if (stream::holds_file(Slot::Document) &&
                !stream::close_stream(Slot::Document)) {
                return stream::write_error(interp);
            }
        }
        return TCL_ERROR;
    }
    if constexpr (F == Form::Text && R == Rule::Br) {
        if (argc == 1) {
            return TCL_OK;
        }
    }
    int code = tag_code<F>(interp, argc, argv, tag);
    if constexpr (kIsEnd) {
        /* HTML_ always ends the process, html_ when it ends a file. */
        if (Upper || stream::holds_file(Slot::Document)) {
            stream::end_process(code != TCL_OK);
        }
    }
    return code;
}

} // namespace

} // namespace kelto::markup

#define KELTO_DEFINE_FORM(form, tag, rule, upper)                            \
    KELTO_DEFINE(form##_##tag) {                                             \
        static constexpr kelto::markup::Tag kTag = {                         \
            KELTO_BARE_##form(tag), "<" #tag ">", "<" #tag " ",              \
            "</" #tag ">"};                                                  \
        return kelto::markup::element<kelto::markup::Form::form,             \
                                      kelto::markup::Rule::rule, upper>(     \
            interp, argc, argv, kTag);                                       \
    }
#define KELTO_DEFINE_LOWER(form, tag, rule, pre, suf)                        \
    KELTO_DEFINE_FORM(form, tag, rule, false)
#define KELTO_DEFINE_UPPER(form, tag, rule, pre, suf)                        \
    KELTO_DEFINE_FORM(form, tag, rule, true)
#define KELTO_TAG(tag, TAG, rule)                                            \
    KELTO_FORMS(KELTO_DEFINE_LOWER, tag, rule)                               \
    KELTO_FORMS(KELTO_DEFINE_UPPER, TAG, rule)
#include "tags.def"
#undef KELTO_TAG
