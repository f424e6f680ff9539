/*
 * procedures.h --
 *
 *     The procedures that __element generates for a declared element and
 *     appends to the procedure script: each a call of GenElem with its
 *     mode and the element's name.
 */

#ifndef KELTO_DEFPKG_PROCEDURES_H
#define KELTO_DEFPKG_PROCEDURES_H

#include <string_view>

#include "../stream/stream.h"

namespace kelto::defpkg {

/*
 * Writes the procedures of the element named word (a valid element name
 * as a Tcl word, see declaration.h and tcl_word.h) to w, each after a
 * line end: for an element whose content model is EMPTY (empty_model)
 * __word and __word_, which write and return it; for any other _word,
 * word_ and _word_, which write its start and end tag and return it
 * whole.
 */
void write_procedures(stream::Writer &w, std::string_view word,
                      bool empty_model) noexcept;

} // namespace kelto::defpkg

#endif
