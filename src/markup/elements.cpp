/*
 * elements.cpp --
 *
 *     The element commands: five forms for each tag of tags.def, in lower
 *     case and in capitals, and the forms of each tag of tags5.def (the
 *     HTML5 set).  Every handler is one instantiation of element<>() with
 *     its element name, form, steps and argument limit; tag_code formats.
 */

#include "../base/handler.h"
#include "../base/result.h"
#include "../stream/stream.h"
#include "forms.h"

namespace kelto::markup {

namespace {

using base::Piece;
using base::set_result;
using base::wrong_args;
using stream::close_stream;
using stream::end_page;
using stream::flush_stdout;
using stream::holds_file;
using stream::Loss;
using stream::Slot;
using stream::write_pieces;

#define KELTO_FORM_ENUM(form, ...) form,
enum class Form { KELTO_FORMS(KELTO_FORM_ENUM, t, Plain, false, Slash) };
#undef KELTO_FORM_ENUM

/* The steps of their own that the commands of a tag take (tags.def). */
enum class Steps { Plain, Br, Html };

/*
 * How an empty element ends after its name or attributes (forms.h): as an
 * empty-element tag, "<p/>" or "<wbr />", or with an end tag,
 * "<section></section>".
 */
enum class Ending { Slash, SpacedSlash, EndTag };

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

/*
 * tag_code --
 *
 *     Formats one element command.  The start, end and empty tag forms
 *     write to the document stream; the two text forms set the result.
 *     The argument count has been checked by the caller.
 */
template <Form F, Ending E>
[[gnu::always_inline]] inline int tag_code(Tcl_Interp *interp, int argc, const char *argv[],
             const Tag &tag) noexcept {
    if (argc == 1) {
        if constexpr (F == Form::Element || F == Form::EmptyElement) {
            return set_result(interp, tag.bare);
        } else {
            return write_pieces(interp, Slot::Document, tag.bare);
        }
    }
    /* A text for the stream is measured for it (text.h), a result's not. */
    if constexpr (F == Form::Element) {
        const Piece first(argv[1]);
        if (argc == 2) {
            return set_result(interp, tag.open, first, tag.close);
        }
        return set_result(interp, tag.open_attributes, first, ">",
                          Piece(argv[2]), tag.close);
    } else if constexpr (F == Form::EmptyElement) {
        const Piece first(argv[1]);
        if constexpr (E == Ending::EndTag) {
            return set_result(interp, tag.open_attributes, first, ">",
                              tag.close);
        } else if constexpr (E == Ending::SpacedSlash) {
            return set_result(interp, tag.open_attributes, first, " />");
        } else {
            return set_result(interp, tag.open_attributes, first, "/>");
        }
    } else if constexpr (F == Form::Empty) {
        const Piece first = Piece::measured(argv[1]);
        if constexpr (E == Ending::EndTag) {
            return write_pieces(interp, Slot::Document, tag.open_attributes,
                                first, ">", tag.close, "\n");
        } else if constexpr (E == Ending::SpacedSlash) {
            return write_pieces(interp, Slot::Document, tag.open_attributes,
                                first, " />\n");
        } else {
            return write_pieces(interp, Slot::Document, tag.open_attributes,
                                first, "/>\n");
        }
    } else {
        /* A start tag with attributes; the end tag takes none. */
        return write_pieces(interp, Slot::Document, tag.open_attributes,
                            Piece::measured(argv[1]), ">\n");
    }
}

/*
 * An element command: the argument count checked against the form's
 * limit, the steps of its own that a br or html command has, then
 * tag_code.  Upper is true for the commands of the capitalised name.
 * Too many arguments fail with an empty result and the error code
 * TCL WRONGARGS, and the usage line of the command name and the form's
 * synopsis in the error information.
 */
template <Form F, Steps S, Ending E, bool Upper, int Limit>
[[gnu::always_inline]] inline int element(Tcl_Interp *interp, int argc, const char *argv[],
            const Tag &tag, const char *name, const char *synopsis) noexcept {
    constexpr bool kIsHtmlEnd = F == Form::End && S == Steps::Html;
    if (argc > Limit) {
        if constexpr (kIsHtmlEnd && !Upper) {
            /* html_ with an argument leaves the document file first. */
            if (holds_file(interp, Slot::Document)) {
                if (Loss loss = close_stream(interp, Slot::Document)) {
                    return stream::report(interp, loss);
                }
            }
        }
        return wrong_args(interp, base::kNoUsage, name, synopsis);
    }
    if constexpr (F == Form::Element && S == Steps::Br) {
        if (argc == 1) {
            return TCL_OK;
        }
    }
    int code = tag_code<F, E>(interp, argc, argv, tag);
    if constexpr (kIsHtmlEnd) {
        /*
         * HTML_ always ends the page, html_ when it ends a file: the
         * process, or the page or request the interpreter writes in
         * (end_page);
         * html_ on stdout ends the document there, so stdout is flushed
         * and a loss reported as any write's.
         */
        if (Upper || holds_file(interp, Slot::Document)) {
            return end_page(interp, code != TCL_OK);
        }
        if (code == TCL_OK) {
            if (Loss loss = flush_stdout(interp)) {
                return stream::report(interp, loss);
            }
        }
    }
    return code;
}

} // namespace

} // namespace kelto::markup

#define KELTO_DEFINE_ELEMENT(form, t, steps, upper, prefix, suffix, limit,  \
                             synopsis, bare, ending)                         \
    KELTO_DECLARE_HANDLER(KELTO_ELEMENT_HANDLER(form, t),                    \
                          KELTO_ELEMENT_SYMBOL(t, prefix, suffix))           \
    KELTO_HANDLER_TYPE(kelto::cmd::KELTO_ELEMENT_HANDLER(form, t)) {         \
        static constexpr kelto::markup::Tag kTag = {                         \
            bare, "<" #t ">", "<" #t " ", "</" #t ">"};                      \
        return kelto::markup::element<kelto::markup::Form::form,             \
                                      kelto::markup::Steps::steps,           \
                                      kelto::markup::Ending::ending, upper,  \
                                      limit>(                                \
            interp, argc, argv, kTag, KELTO_ELEMENT_NAME(t, prefix, suffix), \
            synopsis);                                                       \
    }
#define KELTO_TAG(tag, TAG, steps)                                           \
    KELTO_BOTH_CASES(KELTO_DEFINE_ELEMENT, tag, TAG, steps)
#include "tags.def"
#undef KELTO_TAG
#define KELTO_TAG5(tag, kind) KELTO_FORMS5(KELTO_DEFINE_ELEMENT, tag, kind)
#include "tags5.def"
#undef KELTO_TAG5
#undef KELTO_DEFINE_ELEMENT
