/*
 * files.h --
 *
 *     The file operations the package needs, under one set of names: how
 *     each is done is the system's business, in posix/files.cpp or
 *     win/files.cpp (the build picks one).  Paths are in Tcl's internal
 *     form, as Tcl hands them over, and reach the system as Tcl's own open
 *     hands them to it: in the system's file-name encoding, or in UTF-16.
 *     A call that fails leaves the system's reason in errno
 *     (ENOENT, EACCES, ENOSPC, ...), so that the caller can report it as
 *     Tcl does.
 */

#ifndef KELTO_PLATFORM_FILES_H
#define KELTO_PLATFORM_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kelto::platform {

/* Whether opening for writing follows a symbolic link at the path's end. */
enum class Links { Follow, Refuse };

/*
 * Opens path as stdio's mode "w+" does: created, or emptied at once, in
 * the system's text mode.  With Links::Refuse a path that is a symbolic
 * link does not open (ELOOP).  Null on failure.
 */
FILE *open_for_writing(const char *path, Links links) noexcept;

/*
 * Creates path, which must not exist yet, for writing.  Null on failure;
 * errno is EEXIST when that is because the name is taken.
 */
FILE *create_new(const char *path) noexcept;

/*
 * Whether path names the file that stream writes: the same file, whatever
 * spelling, letter case or link leads to it.
 */
bool same_file(FILE *stream, const char *path) noexcept;

/* Whether the two paths name one file (not merely one spelling). */
bool same_paths(const char *a, const char *b) noexcept;

/* Whether path is a symbolic link. */
bool is_link(const char *path) noexcept;

/*
 * Whether the file at path could be opened for writing as it is, or there
 * is none: false with errno set when not (a directory, a file without
 * write permission, a FIFO that nobody reads).  Nothing is changed, and
 * nothing is waited for.
 */
bool can_write(const char *path) noexcept;

/* Removes the file path names; false when it cannot. */
bool remove_file(const char *path) noexcept;

/*
 * Writes out what stdio holds for file and asks the system to put the
 * file's data on its storage, so that a rename after it never leaves an
 * empty or partial file in place after a crash.  0, or the reason.
 */
int sync_file(FILE *file) noexcept;

/* Puts the file from in the place of to, which may exist. */
bool replace_file(const char *from, const char *to) noexcept;

/*
 * Gives up what stdio still holds for file, for a process that ends while
 * another thread is stuck writing to it: the exit's flush of every stream
 * must not write it, and block on it too.  The file's descriptor is left
 * alone, since that thread is still in a call on it.  POSIX drops the
 * buffered bytes; the Windows runtime has no call for that, and there the
 * descriptor is pointed at the null device instead.
 */
void abandon(FILE *file) noexcept;

/*
 * Writes bytes to a stdio stream that other threads write too, holding
 * its lock; 0, or the reason the stream failed.  On Windows C's standard
 * output is written through its system handle after stdio's buffer is
 * flushed, with the line ends of its text mode, so that a thread stuck
 * there (a pipe that nobody reads) holds no lock of the C library, whose
 * exit and whose standard error would wait for it for ever.
 */
int write_through(FILE *file, const char *data, std::size_t length) noexcept;

/*
 * The bytes that end a directory in a path: "/" on POSIX; "/", "\\" and
 * the drive's ":" on Windows.
 */
extern const char kPathSeparators[];

/* The process's identifier, for names that no other process takes. */
unsigned long process_id() noexcept;

/* Whether a process of that identifier is running (or may be). */
bool process_running(unsigned long pid) noexcept;

/*
 * The names of the directory that prefix leads to (prefix and a name make
 * the path of that file: "" for the current directory, "sub/", "C:"),
 * those of printable ASCII alone, which read the same in Tcl's form and
 * the system's.  False when the directory cannot be read.
 */
bool ascii_names(const char *prefix, std::vector<std::string> &names) noexcept;

/*
 * Reads the first bytes of the file at path, at most size, into buffer,
 * never through a link.  The count read, or -1 when it cannot be read.
 */
long read_head(const char *path, char *buffer, std::size_t size) noexcept;

/*
 * Whether path names a regular file (not through a link) that belongs to
 * the process's user and was last written min_age seconds ago or earlier.
 */
bool own_old_file(const char *path, long min_age) noexcept;

} // namespace kelto::platform

#endif
