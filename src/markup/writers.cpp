/*
 * writers.cpp --
 *
 *     The commands that write the parts of a document that are not
 *     elements: document-type declarations, comments, processing
 *     instructions, CDATA sections, CGI headers, style rules and raw text.
 */

#include "../base/handler.h"
#include "../stream/stream.h"

namespace kelto::markup {

namespace {

using base::Piece;
using stream::Slot;
using stream::write_between;
using stream::write_pieces;

/* Writes a fixed text. */
int write_fixed(Tcl_Interp *interp, const Piece &text) noexcept {
    return write_pieces(interp, Slot::Document, text);
}

} // namespace

} // namespace kelto::markup

using kelto::markup::write_between;
using kelto::markup::write_fixed;

KELTO_HANDLER(DoctypeOpen) {
    return write_between(interp, argc, argv, "<!DOCTYPE ", " [");
}

KELTO_HANDLER(DoctypeWhole) {
    return write_between(interp, argc, argv, "<!DOCTYPE ", ">");
}

/* _comment ?text?: the text is accepted and not written. */
KELTO_HANDLER(CommentOpen) { return write_fixed(interp, "<!-- \n"); }

KELTO_HANDLER(CommentClose) { return write_fixed(interp, " -->\n"); }

KELTO_HANDLER(CommentWhole) {
    return write_between(interp, argc, argv, "<!-- ", " -->\n");
}

KELTO_HANDLER(Pi) { return write_between(interp, argc, argv, "<?", "?>\n"); }

KELTO_HANDLER(Cdata) {
    return write_between(interp, argc, argv, "<![CDATA[ ", " ]]>\n");
}

KELTO_HANDLER(Cgi) { return write_between(interp, argc, argv, "", "\n\n"); }

KELTO_HANDLER(Quote) { return write_between(interp, argc, argv, "", ""); }

/*
 * rule ?selector? ?declarations? --
 *
 *     Writes "selector {declarations}".  A selector alone gets an empty
 *     declaration block, "selector {}".
 */
KELTO_HANDLER(StyleRule) {
    using kelto::base::Piece;
    if (argc < 2) {
        return TCL_OK;
    }
    const Piece selector = Piece::measured(argv[1]);
    const Piece declarations =
        argc == 3 ? Piece::measured(argv[2]) : Piece("");
    return kelto::stream::write_pieces(interp, kelto::stream::Slot::Document,
                                       selector, " {", declarations, "}");
}
