/*
 * genelem.cpp --
 *
 *     GenElem, the generic element command through which generated element
 *     procedures write their markup: the element name is an argument and
 *     the first argument, the mode, selects one of the shapes that
 *     genelem_modes.h lists.
 */

#include <cstdint>

#include "../base/handler.h"
#include "../base/result.h"
#include "../stream/stream.h"
#include "declaration.h"
#include "genelem_modes.h"

namespace kelto::defpkg {

namespace {

/*
 * Reads a mode the way C's atoi does on this platform: leading white
 * space, one optional sign, decimal digits up to the first other byte,
 * accumulated in 32 bits that wrap.  No digits read as 0.
 */
std::uint32_t read_mode(const char *text) {
    const char *p = text;
    while (is_c_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    return negative ? 0u - value : value;
}

} // namespace

} // namespace kelto::defpkg

/*
 * GenElem mode name ?attributes? ?content? --
 *
 *     WriteEmpty (0) writes "<name attributes/>\n", ReturnEmpty (1)
 *     returns it; WriteStart (2) writes "<name attributes>\n"; WriteEnd
 *     (3) writes "</name>\n"; ReturnWhole (4) returns
 *     "<name>content</name>\n", or with attributes and content
 *     "<name attributes>content</name>\n".  A case for every mode, and no
 *     default: a mode added to the list without one warns.
 */
KELTO_HANDLER(GenElem) {
    using kelto::base::kGenElemUsage;
    using kelto::base::Piece;
    using kelto::base::set_result;
    using kelto::base::wrong_args;
    using kelto::defpkg::GenElemMode;
    using kelto::stream::Slot;
    using kelto::stream::write_pieces;
    if (argc < 2) {
        return wrong_args(interp, kGenElemUsage);
    }
    const std::uint32_t number = kelto::defpkg::read_mode(argv[1]);
    if (number >= kelto::defpkg::kGenElemModes) {
        return kelto::base::fail(interp, kelto::base::kModeError);
    }
    const GenElemMode mode = static_cast<GenElemMode>(number);
    if (argc < kelto::defpkg::mode_arguments(mode)) {
        return wrong_args(interp, kGenElemUsage);
    }
    /* A text for the stream is measured for it (text.h), a result's not. */
    const Piece name(argv[2]);
    switch (mode) {
    case GenElemMode::WriteEmpty:
        return write_pieces(interp, Slot::Document, "<",
                            Piece::measured(argv[2]), " ",
                            Piece::measured(argv[3]), "/>\n");
    case GenElemMode::ReturnEmpty:
        return set_result(interp, "<", name, " ", Piece(argv[3]), "/>\n");
    case GenElemMode::WriteStart:
        return write_pieces(interp, Slot::Document, "<",
                            Piece::measured(argv[2]), " ",
                            Piece::measured(argv[3]), ">\n");
    case GenElemMode::WriteEnd:
        return write_pieces(interp, Slot::Document, "</",
                            Piece::measured(argv[2]), ">\n");
    case GenElemMode::ReturnWhole:
        if (argc == 4) {
            return set_result(interp, "<", name, ">", Piece(argv[3]), "</",
                              name, ">\n");
        }
        return set_result(interp, "<", name, " ", Piece(argv[3]), ">",
                          Piece(argv[4]), "</", name, ">\n");
    }
    return TCL_OK; /* not reached: every mode has its case */
}
