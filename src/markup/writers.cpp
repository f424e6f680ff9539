/*
 * writers.cpp --
 *
 *     The commands that write the parts of a document that are not
 *     elements: document-type declarations, comments, processing
 *     instructions, CDATA sections, CGI headers, style rules and raw text.
 */

#include "../stream/handler.h"
#include "../stream/stream.h"
#include "markup.h"

namespace kelto::markup {

using stream::fail;
using stream::Slot;
using stream::write_pieces;

int write_wrapped(Tcl_Interp *interp, int argc, const char *argv[],
                  const Wrapper &wrapper) noexcept {
    if (argc > 2) {
        return wrapper.usage != nullptr ? fail(interp, wrapper.usage)
                                        : TCL_ERROR;
    }
    if (argc < 2) {
        return TCL_OK;
    }
    return write_pieces(interp, Slot::Document, wrapper.before,
                        Piece(argv[1]), wrapper.after);
}

namespace {

constexpr Wrapper kDoctypeOpen = {nullptr, "<!DOCTYPE ", " ["};
constexpr Wrapper kDoctypeWhole = {nullptr, "<!DOCTYPE ", ">"};
constexpr Wrapper kCommentWhole = {nullptr, "<!-- ", " -->\n"};
constexpr Wrapper kPi = {nullptr, "<?", "?>\n"};
constexpr Wrapper kCdata = {nullptr, "<![CDATA[ ", " ]]>\n"};
constexpr Wrapper kCgi = {stream::kCgiUsage, "", "\n\n"};
constexpr Wrapper kQuote = {stream::kQuoteUsage, "", ""};

/* Writes a fixed text when argc is at most limit. */
int write_fixed(Tcl_Interp *interp, int argc, int limit,
                const Piece &text) noexcept {
    if (argc > limit) {
        return TCL_ERROR;
    }
    return write_pieces(interp, Slot::Document, text);
}

} // namespace

} // namespace kelto::markup

using kelto::markup::write_wrapped;

KELTO_HANDLER(DoctypeOpen, "_doctype") {
    return write_wrapped(interp, argc, argv, kelto::markup::kDoctypeOpen);
}

KELTO_HANDLER(DoctypeWhole, "__doctype") {
    return write_wrapped(interp, argc, argv, kelto::markup::kDoctypeWhole);
}

/* _comment ?text?: the text is accepted and not written. */
KELTO_HANDLER(CommentOpen, "_comment") {
    return kelto::markup::write_fixed(interp, argc, 2, "<!-- \n");
}

KELTO_HANDLER(CommentClose, "comment_") {
    return kelto::markup::write_fixed(interp, argc, 1, " -->\n");
}

KELTO_HANDLER(CommentWhole, "__comment") {
    return write_wrapped(interp, argc, argv, kelto::markup::kCommentWhole);
}

KELTO_HANDLER(Pi, "__pi") {
    return write_wrapped(interp, argc, argv, kelto::markup::kPi);
}

KELTO_HANDLER(Cdata, "__cdata") {
    return write_wrapped(interp, argc, argv, kelto::markup::kCdata);
}

KELTO_HANDLER(Cgi, "__cgi") {
    return write_wrapped(interp, argc, argv, kelto::markup::kCgi);
}

KELTO_HANDLER(Quote, "quote") {
    return write_wrapped(interp, argc, argv, kelto::markup::kQuote);
}

/*
 * rule ?selector? ?declarations? --
 *
 *     Writes "selector {declarations}".  A selector alone gets an empty
 *     declaration block, "selector {}".
 */
KELTO_HANDLER(Rule, "rule") {
    using kelto::markup::Piece;
    if (argc > 3) {
        return kelto::stream::fail(interp, kelto::stream::kRuleUsage);
    }
    if (argc < 2) {
        return TCL_OK;
    }
    const Piece selector(argv[1]);
    const Piece declarations = argc == 3 ? Piece(argv[2]) : Piece("");
    return kelto::stream::write_pieces(interp, kelto::stream::Slot::Document,
                                       selector, " {", declarations, "}");
}
