/*
 * writers.cpp --
 *
 *     The commands that write the parts of a document that are not
 *     elements: document-type declarations, comments, processing
 *     instructions, CDATA sections, CGI headers, style rules and raw text.
 */

#include "../init/commands.h"
#include "../stream/stream.h"
#include "markup.h"

namespace kelto::markup {

using stream::Slot;

int fail(Tcl_Interp *interp, const char *message) noexcept {
    Tcl_SetResult(interp, const_cast<char *>(message), TCL_STATIC);
    return TCL_ERROR;
}

int write_wrapped(Tcl_Interp *interp, int argc, const char *argv[],
                  const Wrapper &wrapper) noexcept {
    if (argc > 2) {
        return wrapper.usage != nullptr ? fail(interp, wrapper.usage)
                                        : TCL_ERROR;
    }
    if (argc < 2) {
        return TCL_OK;
    }
    return stream::write_pieces(interp, Slot::Document, wrapper.before,
                                Piece(argv[1]), wrapper.after);
}

namespace {

constexpr Wrapper kDoctypeOpen = {nullptr, "<!DOCTYPE ", " ["};
constexpr Wrapper kDoctypeWhole = {nullptr, "<!DOCTYPE ", ">"};
constexpr Wrapper kCommentWhole = {nullptr, "<!-- ", " -->\n"};
constexpr Wrapper kPi = {nullptr, "<?", "?>\n"};
constexpr Wrapper kCdata = {nullptr, "<![CDATA[ ", " ]]>\n"};
constexpr Wrapper kCgi = {"usage: __cgi  arg1", "", "\n\n"};
constexpr Wrapper kQuote = {"usage: quote  arg1", "", ""};

constexpr const char kRuleUsage[] = "usage: rule  arg1 arg2";

/* Writes a fixed text when argc is at most limit. */
int write_fixed(Tcl_Interp *interp, int argc, int limit,
                const Piece &text) noexcept {
    if (argc > limit) {
        return TCL_ERROR;
    }
    return stream::write_pieces(interp, Slot::Document, text);
}

} // namespace

} // namespace kelto::markup

using kelto::markup::write_wrapped;

KELTO_DEFINE(DoctypeOpen) {
    return write_wrapped(interp, argc, argv, kelto::markup::kDoctypeOpen);
}

KELTO_DEFINE(DoctypeWhole) {
    return write_wrapped(interp, argc, argv, kelto::markup::kDoctypeWhole);
}

/* _comment ?text?: the text is accepted and not written. */
KELTO_DEFINE(CommentOpen) {
    (void)argv;
    return kelto::markup::write_fixed(interp, argc, 2, "<!-- \n");
}

KELTO_DEFINE(CommentClose) {
    (void)argv;
    return kelto::markup::write_fixed(interp, argc, 1, " -->\n");
}

KELTO_DEFINE(CommentWhole) {
    return write_wrapped(interp, argc, argv, kelto::markup::kCommentWhole);
}

KELTO_DEFINE(Pi) {
    return write_wrapped(interp, argc, argv, kelto::markup::kPi);
}

KELTO_DEFINE(Cdata) {
    return write_wrapped(interp, argc, argv, kelto::markup::kCdata);
}

KELTO_DEFINE(Cgi) {
    return write_wrapped(interp, argc, argv, kelto::markup::kCgi);
}

KELTO_DEFINE(Quote) {
    return write_wrapped(interp, argc, argv, kelto::markup::kQuote);
}

/*
 * rule ?selector? ?declarations? --
 *
 *     Writes "selector {declarations}".  A selector alone gets an empty
 *     declaration block, "selector {}".
 */
KELTO_DEFINE(Rule) {
    if (argc > 3) {
        return kelto::markup::fail(interp, kelto::markup::kRuleUsage);
    }
    if (argc < 2) {
        return TCL_OK;
    }
    using kelto::stream::Piece;
    const Piece selector(argv[1]);
    const Piece declarations = argc == 3 ? Piece(argv[2]) : Piece("");
    return kelto::stream::write_pieces(interp, kelto::stream::Slot::Document,
                                       selector, " {", declarations, "}");
}
