/*
 * index_line.h --
 *
 *     What pkgIndex.tcl holds once the line of one package is put in:
 *     several definition packages share one folder, and so one index, with
 *     whatever else a user wrote there.  The index is read as Tcl's source
 *     reads it, command by command, and only the commands that declare
 *     this very package are replaced; every other byte stays.
 */

#ifndef KELTO_DEFPKG_INDEX_LINE_H
#define KELTO_DEFPKG_INDEX_LINE_H

#include <string>
#include <string_view>

namespace kelto::defpkg {

/*
 * Whether the version words a and b name one version to Tcl's package
 * command (2.0, 2, 2.00 and 02.0.0 do): digits and full stops alone, the
 * numbers compared without leading zeros and trailing zero components.
 * A version with an alpha or beta mark (2.0a1) never matches a plain one,
 * and a word that is no version matches nothing.
 */
bool same_version(std::string_view a, std::string_view b);

/*
 * The text of an index that held old once line, the index line of the
 * package name (Tcl's value of the name, as the procedure script provides
 * it) at version, is put in:
 *
 * - The top-level commands "package ifneeded NAME VERSION script" whose
 *   name is name and whose version is the same (same_version) give way:
 *   the first of them before the point below is replaced by line, the
 *   others are removed with their line ends.
 * - Otherwise line goes in at that point: after the commands that the
 *   index begins with that are "package ifneeded" with five plain words
 *   (and the comments between them), before anything else that runs,
 *   which could stop Tcl's source of the index before the line (a
 *   return, an error, a command that does not parse); at the end of an
 *   index made of such commands alone.  It is separated from what comes
 *   before and after it by line_end where it needs to be, so that it
 *   stands as a command of its own.
 *
 * The index is read as source reads it: up to a ^Z, which ends it, with
 * a carriage return and line feed, or a carriage return alone, read as a
 * line end.  An empty old gives line itself.
 */
std::string put_index_line(std::string_view old, std::string_view name,
                           std::string_view version, std::string_view line,
                           std::string_view line_end);

} // namespace kelto::defpkg

#endif
