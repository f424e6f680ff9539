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

/*
 * Whether opening for writing follows a symbolic link at the path's end,
 * or refuses it (ELOOP).
 */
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

/* Removes the file path names; false when it cannot. */
bool remove_file(const char *path) noexcept;

/*
 * Writes out what stdio buffered for file and asks the system to put the
 * file's data on its storage, so that a rename after it never leaves an
 * empty or partial file in place after a crash.  0, or the reason (a
 * write that failed before counts).
 */
int sync_file(FILE *file) noexcept;

/*
 * Makes what stdio buffered for file go nowhere, for a process that ends
 * while a stuck thread is writing to it: the exit's flush of every
 * stream must not write it, and block on it too.  POSIX drops the
 * buffered bytes and leaves the descriptor alone, since that thread is
 * still in a call on it; the Windows runtime has no call that drops
 * them, and there the descriptor is pointed at the null device instead.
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
 * Whether the system takes path as it is: a file that the package makes
 * through its Directory may lie where no path is short enough to reach
 * it, and then no later script could open it.
 */
bool path_fits(const char *path) noexcept;

/* What sets one file apart from another while both exist. */
struct FileId {
    unsigned long long device = 0;
    unsigned long long index = 0;
};

/*
 * A directory that the package makes files in by their names: a file
 * written beside its final path and renamed into place, the package index
 * beside the procedure script.  Held open on POSIX, so that the files
 * stay in that directory whatever the current directory becomes, and a
 * name fits wherever the directory's path does (the system limits each
 * path it is given, not the directory's); on Windows its path from the
 * root, in the form that takes paths longer than MAX_PATH.  Names are in
 * Tcl's internal form, without a separator.  A call that fails leaves
 * the reason in errno.
 */
class Directory {
  public:
    Directory() noexcept = default;
    ~Directory();
    Directory(Directory &&other) noexcept;
    Directory &operator=(Directory &&other) noexcept;
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    /*
     * Opens the directory that prefix leads to ("" for the current one,
     * else ending in a separator); absolute is the same prefix from the
     * root.  False when it cannot be opened.
     */
    bool open(const std::string &prefix, const std::string &absolute) noexcept;

    /* Whether a directory is open. */
    explicit operator bool() const noexcept { return fd_ >= 0 || !path_.empty(); }

    /*
     * Creates the file name, which must not exist yet, for writing: in
     * the system's text mode, or byte for byte where binary is set.  Null
     * on failure; errno is EEXIST when that is because the name is taken.
     */
    FILE *create_new(const char *name, bool binary) const noexcept;

    /* Removes the file name; false when it cannot. */
    bool remove(const char *name) const noexcept;

    /* Puts the file from in the place of to, which may exist. */
    bool replace(const char *from, const char *to) const noexcept;

    /*
     * Whether name is a link, itself: a symbolic link, or on Windows any
     * reparse point.
     */
    bool is_link(const char *name) const noexcept;

    /*
     * Whether the file name could be opened for writing as it is, or there
     * is none: false with errno set when not (a directory, a file without
     * write permission, a FIFO that nobody reads).  Nothing is changed,
     * and nothing is waited for.
     */
    bool can_write(const char *name) const noexcept;

    /*
     * Appends the names in the directory of printable ASCII alone, which
     * read the same in Tcl's form and the system's.  False when the
     * directory cannot be read.
     */
    bool ascii_names(std::vector<std::string> &names) const noexcept;

    /*
     * Opens the file name without following a link or waiting (a FIFO
     * opens at once) and judges what it opened: a regular file of the
     * process's user last written min_age seconds ago or earlier.  Reads
     * its first bytes, at most size, into buffer and sets id.  The count
     * read, or -1 when the file is not such a one or cannot be read.
     */
    long read_old_own(const char *name, long min_age, char *buffer,
                      std::size_t size, FileId &id) const noexcept;

    /* Removes the file name if it is still the file id. */
    bool remove_if_same(const char *name, const FileId &id) const noexcept;

    /*
     * Reads the whole of the regular file name into bytes, never through
     * a link and never waiting.  0; ENOENT when there is none; ELOOP for
     * a link, EISDIR for a directory, EINVAL for anything else that is
     * not a regular file; or the reason it could not be read.
     */
    int read_file(const char *name, std::string &bytes) const noexcept;

    /*
     * Gives file the permission bits of the regular file name, and its
     * owner and group where the system allows it: a file that is to
     * replace it is then what the old one was to its users.  Nothing when
     * there is no such file.  Windows keeps a file's permissions in the
     * directory's, which the new file has already.
     */
    void give_mode_of(const char *name, FILE *file) const noexcept;

    /*
     * Takes the lock on the directory that writers of its package index
     * take (others ignore it), waiting for it at most seconds: 0, or
     * EWOULDBLOCK when another process held it all that time.  Where the
     * system has no such lock (Windows, a directory that cannot be read),
     * 0 at once, and the lock is not taken.
     */
    int lock(long seconds) noexcept;

    /* Gives back the lock that lock took. */
    void unlock() noexcept;

  private:
    int fd_ = -1;      /* POSIX: the directory's descriptor */
    bool locked_ = false;
    std::string path_; /* Windows: absolute */
};

/* What the system ends a line with in a text file: "\n", or "\r\n". */
extern const char kLineEnd[];

} // namespace kelto::platform

#endif
