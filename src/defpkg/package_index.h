/*
 * package_index.h --
 *
 *     The package index that doctype_ writes beside the procedure script:
 *     its line, which sources the procedure script, and the putting of
 *     that line into the index that the packages of the directory share,
 *     never through a link and never leaving a partial index where a good
 *     one stood.
 */

#ifndef KELTO_DEFPKG_PACKAGE_INDEX_H
#define KELTO_DEFPKG_PACKAGE_INDEX_H

#include <string>

#include "kelto_version.h"

#include "../platform/files.h"

namespace kelto::defpkg {

/* What follows the package name in the package lines. */
inline constexpr char kVersionWord[] = " " KELTO_VERSION;

/*
 * The source word of the index line for the procedure script whose file
 * name is file, written by the running script at script (empty when there
 * is none).  here (doubled: with its backslashes doubled) is the path of
 * a file of that name in the running script's directory, composed from
 * the script path, and pro the procedure script's path from the root.
 * Where the running script lies beside the procedure script the word is
 * here itself for an absolute script path.  Everywhere else the index,
 * which lies beside the procedure script, finds it from its own
 * directory, $dir, as Tcl's indexes do, and the package can move with
 * its folder.
 */
std::string index_source(const std::string &script, const std::string &here,
                         const std::string &doubled, const std::string &pro,
                         const std::string &file);

/*
 * The index line "package ifneeded name version [list source source]"
 * for the name and source words, with no line end.
 */
std::string index_line(const std::string &name, const std::string &source);

/*
 * Puts line, the index line of the package name (the name as Tcl reads
 * it back), into pkgIndex.tcl in dir, as index_line.h says, for another
 * process writing there too: under the directory's lock, the index is
 * read, and the new text written into a new file beside it, given the old
 * index's permission bits, owner and group, and renamed into place once
 * whole.  Temporary indexes that killed writers left in dir are removed
 * first.  Returns false with nothing changed and errno set when the index
 * cannot be read or created: ELOOP when it is a symbolic link (never read
 * or written through), EWOULDBLOCK when another writer kept the lock
 * for too long.  Sets lost to the reason when what was written did not
 * reach the new file.
 */
bool write_index(platform::Directory &dir, const std::string &name,
                 const std::string &line, int &lost);

} // namespace kelto::defpkg

#endif
