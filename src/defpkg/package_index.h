/*
 * package_index.h --
 *
 *     The package index that doctype_ writes beside the running script:
 *     its line, which sources the procedure script, and the writing of
 *     that line into place, never through a link and never leaving a
 *     partial index where a good one stood.
 */

#ifndef KELTO_DEFPKG_PACKAGE_INDEX_H
#define KELTO_DEFPKG_PACKAGE_INDEX_H

#include <string>

#include "kelto_version.h"

namespace kelto::defpkg {

/* What follows the package name in the package lines. */
inline constexpr char kVersionWord[] = " " KELTO_VERSION;

/*
 * The source word of the index line, for the procedure script at absolute
 * (its path from the root), written by the running script at script.
 * here (doubled: with its backslashes doubled) is the path of a file of
 * the procedure script's name in the index's directory, composed from
 * the script path.  When that is the procedure script, the word is
 * composed from here: an absolute script path gives here itself; a
 * relative one would hold only from the directory the script was run
 * in, so the index builds the path from its own directory, $dir, as
 * Tcl's indexes do.  A procedure script elsewhere is named by absolute.
 */
std::string index_source(const std::string &script, const std::string &here,
                         const std::string &doubled,
                         const std::string &absolute);

/*
 * Writes the index line "package ifneeded name version [list source
 * source]" to pkgIndex.tcl at index_path: into a new file beside it,
 * renamed into place once the whole line is there.  Temporary indexes
 * that killed writers left in that directory are removed first.  Returns
 * false with
 * nothing changed and errno set when the file cannot be created, or when
 * index_path is a symbolic link (which is never written through); sets
 * lost to the reason when what was written did not reach the new file.
 */
bool write_index(const std::string &index_path, const std::string &name,
                 const std::string &source, int &lost);

} // namespace kelto::defpkg

#endif
