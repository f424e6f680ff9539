/*
 * markup.h --
 *
 *     What the markup writers give the package's entry: the commands that
 *     are created in the kelto namespace rather than from the command
 *     table.
 */

#ifndef KELTO_MARKUP_MARKUP_H
#define KELTO_MARKUP_MARKUP_H

#include <tcl.h>

namespace kelto::markup {

/*
 * Creates kelto::escape and kelto::attributes, the object commands that
 * escape text from outside for markup, in the ::kelto namespace.
 */
void create_escape_commands(Tcl_Interp *interp) noexcept;

/*
 * Creates kelto::rows and kelto::each, the object commands that make the
 * markup of a whole list of data, in the ::kelto namespace.
 */
void create_data_commands(Tcl_Interp *interp) noexcept;

/*
 * Creates kelto::lint, which finds the arguments of markup commands in a
 * script whose text is not known to be escaped, in the ::kelto namespace.
 */
void create_lint_command(Tcl_Interp *interp) noexcept;

} // namespace kelto::markup

#endif
