/*
 * files.cpp --
 *
 *     The file operations on POSIX systems: the open, stat and rename of
 *     the system, on paths as Tcl hands them over.
 */

#include "../files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto::platform {

namespace {

/* A stdio stream on fd; the descriptor is closed when that fails. */
FILE *stream_on(int fd, const char *mode) noexcept {
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}

} // namespace

FILE *open_for_writing(const char *path, Links links) noexcept {
#ifdef O_NOFOLLOW
    if (links == Links::Refuse) {
        return stream_on(
            open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666), "w+");
    }
#else
    if (links == Links::Refuse && is_link(path)) {
        errno = ELOOP;
        return nullptr;
    }
#endif
    return std::fopen(path, "w+");
}

FILE *create_new(const char *path) noexcept {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = stream_on(fd, "w");
    if (f == nullptr) {
        const int saved = errno;
        unlink(path); /* it was created here, and is empty */
        errno = saved;
    }
    return f;
}

bool same_file(FILE *stream, const char *path) noexcept {
    struct stat a, b;
    return stat(path, &a) == 0 && fstat(fileno(stream), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_paths(const char *a, const char *b) noexcept {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool is_link(const char *path) noexcept {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool remove_file(const char *path) noexcept { return unlink(path) == 0; }

bool replace_file(const char *from, const char *to) noexcept {
    return std::rename(from, to) == 0;
}

void discard_writes(FILE *file) noexcept {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, fileno(file));
        close(null_fd);
    }
}

const char kPathSeparators[] = "/";

unsigned long process_id() noexcept {
    return static_cast<unsigned long>(getpid());
}

} // namespace kelto::platform
