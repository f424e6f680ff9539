/*
 * genelem.cpp --
 *
 *     GenElem, the generic element command through which generated element
 *     procedures write their markup: the element name is an argument and
 *     the first argument, the mode, selects one of five shapes.
 */

#include <cstdint>

#include "../base/handler.h"
#include "../base/result.h"
#include "../stream/stream.h"
#include "declaration.h"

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

/* Arguments, command name included, that each mode needs. */
constexpr int kNeeded[] = {4, 4, 4, 3, 4};

} // namespace

} // namespace kelto::defpkg

/*
 * GenElem mode name ?attributes? ?content? --
 *
 *     0 writes "<name attributes/>\n", 1 returns it; 2 writes
 *     "<name attributes>\n"; 3 writes "</name>\n"; 4 returns
 *     "<name>content</name>\n", or with attributes and content
 *     "<name attributes>content</name>\n".
 */
KELTO_HANDLER(GenElem) {
    using kelto::base::kGenElemUsage;
    using kelto::base::Piece;
    using kelto::base::set_result;
    using kelto::base::wrong_args;
    using kelto::stream::Slot;
    using kelto::stream::write_pieces;
    if (argc < 2) {
        return wrong_args(interp, kGenElemUsage);
    }
    std::uint32_t mode = kelto::defpkg::read_mode(argv[1]);
    if (mode > 4) {
        return kelto::base::fail(interp, kelto::base::kModeError);
    }
    if (argc < kelto::defpkg::kNeeded[mode]) {
        return wrong_args(interp, kGenElemUsage);
    }
    const Piece name(argv[2]);
    if (mode == 3) {
        return write_pieces(interp, Slot::Document, "</", name, ">\n");
    }
    const Piece third(argv[3]);
    switch (mode) {
    case 0:
        return write_pieces(interp, Slot::Document, "<", name, " ", third,
                            "/>\n");
    case 1:
        return set_result(interp, "<", name, " ", third, "/>\n");
    case 2:
        return write_pieces(interp, Slot::Document, "<", name, " ", third,
                            ">\n");
    default:
        if (argc == 4) {
            return set_result(interp, "<", name, ">", third, "</", name,
                              ">\n");
        }
        return set_result(interp, "<", name, " ", third, ">",
                          Piece(argv[4]), "</", name, ">\n");
    }
}
