/*
 * win_files.h --
 *
 *     Files on Windows, named as Tcl names them.  Tcl hands the package
 *     every path as UTF-8, while the C runtime's narrow calls read a name
 *     in the system code page; these take the UTF-8 path through the wide
 *     API, as Tcl's own open does, so that any name Tcl can open works in
 *     every code page.
 */

#ifndef KELTO_STREAM_WIN_FILES_H
#define KELTO_STREAM_WIN_FILES_H

#ifdef _WIN32

#include <cstdio>

namespace kelto::stream::win {

/* Opens the UTF-8 path with mode "w+"; null when it cannot. */
FILE *open_file(const char *path) noexcept;

/*
 * Whether the UTF-8 path names the file that stream writes: the same
 * volume serial number and file index, whatever spelling, case or link
 * leads to it.
 */
bool same_file(FILE *stream, const char *path) noexcept;

/* Whether the UTF-8 paths name one file. */
bool same_paths(const char *a, const char *b) noexcept;

/* Whether the UTF-8 path is a symbolic link (a reparse point). */
bool is_link(const char *path) noexcept;

/*
 * Creates the UTF-8 path, which must not exist yet, for writing; null
 * when it cannot, with taken set when that is because the name exists.
 */
FILE *create_new(const char *path, bool &taken) noexcept;

void remove_file(const char *path) noexcept;

/* Puts the file from in the place of to, which may exist. */
bool replace_file(const char *from, const char *to) noexcept;

} // namespace kelto::stream::win

#endif

#endif
