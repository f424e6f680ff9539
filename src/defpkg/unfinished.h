/*
 * unfinished.h --
 *
 *     Definition packages that a run began and never finished: an _xml
 *     that opened a procedure script with no doctype_ after it leaves no
 *     package (the procedure script is given up at the end), which the end
 *     of the process says on standard error, document by document.  The
 *     exit status stays what it would have been.
 */

#ifndef KELTO_DEFPKG_UNFINISHED_H
#define KELTO_DEFPKG_UNFINISHED_H

#include <string>

namespace kelto::defpkg {

/*
 * Notes that _xml with the document path began the procedure script that
 * will be put at pro (its path from the root).  The first call of the
 * process registers report_unfinished as an exit handler of Tcl's.
 */
void began_package(const std::string &document, const std::string &pro);

/* Notes that doctype_ ended the procedure script for pro. */
void ended_package(const std::string &pro);

/*
 * Writes kUnfinishedError with the document path to standard error for
 * each package that began and did not end, in the order they began, and
 * forgets them.  Called at the end of the process: from Tcl's exit
 * handlers, while standard error still works.
 */
void report_unfinished() noexcept;

} // namespace kelto::defpkg

#endif
