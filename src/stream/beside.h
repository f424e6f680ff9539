/*
 * beside.h --
 *
 *     Files that are written beside their final path under a name of
 *     their own and put in place by a rename once they are whole, so that
 *     a failure never leaves an empty or partial file where a good one
 *     stood: the package index and the procedure script.  How such a
 *     temporary file is named, made, put in place or discarded, and
 *     removed when a killed writer left it behind.
 */

#ifndef KELTO_STREAM_BESIDE_H
#define KELTO_STREAM_BESIDE_H

#include <cstdio>
#include <string>

#include "../platform/files.h"

namespace kelto::stream {

/*
 * A kind of temporary file: the first bytes of its name, the text that
 * every file of the kind begins with, and whether it is written byte for
 * byte rather than in the system's text mode.
 */
struct TempKind {
    const char *prefix;
    const char *head;
    bool binary = false;
};

/*
 * Creates a new temporary file of the kind in dir, for writing, and sets
 * temp to its name there.  The name is the kind's prefix, the process's
 * identifier, "~" and a serial number, both numbers in base 32, in no
 * more bytes than "pkgIndex.tcl" (for any identifier below 2^30); being
 * made by the directory, it fits wherever a file of the directory does.
 * Temporary files of the kind that killed writers left in dir are
 * removed first (remove_stale).  Null with errno set when the file cannot
 * be created.
 */
FILE *create_beside(const platform::Directory &dir, const TempKind &kind,
                    std::string &temp) noexcept;

/*
 * Removes the temporary files of the kind in dir whose process no longer
 * runs and which are old enough: regular files of the process's user
 * whose first bytes are the kind's head or a beginning of it, or empty.
 * Each is judged by what its name opens, never waiting on it, and removed
 * only while the name still leads to that file.  No other file is
 * touched.
 */
void remove_stale(const platform::Directory &dir, const TempKind &kind) noexcept;

/*
 * path from the root, as Tcl normalizes it: it names the same file after
 * the current directory changes.
 */
std::string absolute_path(const std::string &path) noexcept;

/*
 * A file that a stream writes under a temporary name beside its final
 * path and that is put in place only when its writer commits it: until
 * then whatever stands at the final path stays as it is, and a file that
 * is discarded is removed.  The final path is kept as the opener gave it,
 * for messages, and from the root, where the file goes whatever the
 * current directory is by then.  The opener keeps a name with it too,
 * which the commit hands back: for the procedure script, the package it
 * provides.  True while there is a temporary file.
 */
struct Staged {
    std::string final;    /* the final path, as the opener gave it */
    std::string absolute; /* final from the root (absolute_path) */
    std::string name;     /* what the opener keeps with the file */
    platform::Directory dir; /* final's directory, once the file was made */
    std::string file;        /* final's name in dir */
    std::string temp;        /* the temporary file's name in dir */

    explicit operator bool() const noexcept { return !temp.empty(); }
};

/*
 * names_final --
 *
 *     Whether path names the final path of staged: the file there, or,
 *     while there is none, the place where it goes (however spelled:
 *     another letter case where names ignore it, a link), which a file
 *     made at path for a moment shows.
 *
 * Results:
 *     True when it does.
 *
 * Side effects:
 *     Where nothing is at path, an empty file is made there and removed
 *     again.
 */
bool names_final(const Staged &staged, const char *path) noexcept;

/*
 * create_staged --
 *
 *     Opens the directory of staged's final path, as the path leads to it
 *     now, and creates the temporary file of staged there
 *     (create_beside), where the file at the final path could be opened
 *     for writing as it is (or there is none), as a file opened in place
 *     would be.
 *
 * Results:
 *     The temporary file, open for writing; or null with error set to the
 *     reason, ELOOP when the final path is a symbolic link and links is
 *     Links::Refuse.
 *
 * Side effects:
 *     Sets staged's dir, file and temp; removes temporary files that
 *     killed writers left (remove_stale).
 */
FILE *create_staged(Staged &staged, const TempKind &kind,
                    platform::Links links, int &error) noexcept;

/*
 * Discards the staged file that file writes: what stdio buffered for it
 * is dropped, it is closed and removed, and staged is emptied.
 */
void discard(FILE *file, Staged &staged) noexcept;

/*
 * commit --
 *
 *     Puts the staged file that file writes in place: given the
 *     permission bits, owner and group of the file it replaces
 *     (platform::Directory::give_mode_of), flushed, on storage (the data
 *     first, then the name: the old file or the new one, whole), closed
 *     and renamed to its final path.
 *
 * Results:
 *     0, or the reason it failed (a write that failed before counts).
 *
 * Side effects:
 *     file is closed either way.  On failure the temporary file is
 *     removed and the final path left as it was.
 */
int commit(FILE *file, const Staged &staged) noexcept;

} // namespace kelto::stream

#endif
