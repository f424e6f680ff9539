/*
 * files.cpp --
 *
 *     The file operations on POSIX systems: the open, stat and rename of
 *     the system, on paths in the system's file-name encoding.  Tcl hands
 *     the package a path in its internal form, which is not always what
 *     the system takes (Tcl 8 holds a character beyond U+FFFF as two
 *     surrogates of three bytes each): every path is converted as Tcl's
 *     own open converts it, so that a name means the same file to the
 *     package as to file exists.
 */

#include "../files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define KELTO_HAVE_FPURGE_EXT 1
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tcl.h>

namespace kelto::platform {

namespace {

/*
 * A path in the system's file-name encoding, for as long as it lives.
 * Tcl's native path refuses a path that holds a NUL character or, in Tcl
 * 9, a character the encoding cannot carry; so does this one: its value
 * is then null, and errno says why.
 */
class NativePath {
  public:
    explicit NativePath(const char *path) noexcept {
#if TCL_MAJOR_VERSION > 8
        ok_ = Tcl_UtfToExternalDStringEx(nullptr, nullptr, path, -1, 0, &ds_,
                                         nullptr) == TCL_OK;
#else
        Tcl_UtfToExternalDString(nullptr, path, -1, &ds_);
        ok_ = true;
#endif
        if (!ok_) {
            errno = EILSEQ;
        } else if (std::strlen(Tcl_DStringValue(&ds_)) !=
                   static_cast<std::size_t>(Tcl_DStringLength(&ds_))) {
            ok_ = false;
            errno = EINVAL;
        }
    }
    ~NativePath() { Tcl_DStringFree(&ds_); }
    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;

    /* The native path, or null. */
    const char *get() const noexcept {
        return ok_ ? Tcl_DStringValue(&ds_) : nullptr;
    }

  private:
    mutable Tcl_DString ds_;
    bool ok_;
};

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

/* Whether the native path names a symbolic link. */
bool native_is_link(const char *native) noexcept {
    struct stat st;
    return lstat(native, &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

FILE *open_for_writing(const char *path, Links links) noexcept {
    const NativePath native(path);
    if (native.get() == nullptr) {
        return nullptr;
    }
#ifdef O_NOFOLLOW
    if (links == Links::Refuse) {
        return stream_on(open(native.get(),
                              O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666),
                         "w+");
    }
#else
    if (links == Links::Refuse && native_is_link(native.get())) {
        errno = ELOOP;
        return nullptr;
    }
#endif
    return std::fopen(native.get(), "w+");
}

FILE *create_new(const char *path) noexcept {
    const NativePath native(path);
    if (native.get() == nullptr) {
        return nullptr;
    }
    const int fd = open(native.get(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = stream_on(fd, "w");
    if (f == nullptr) {
        const int saved = errno;
        unlink(native.get()); /* it was created here, and is empty */
        errno = saved;
    }
    return f;
}

bool same_file(FILE *stream, const char *path) noexcept {
    const NativePath native(path);
    struct stat a, b;
    return native.get() != nullptr && stat(native.get(), &a) == 0 &&
           fstat(fileno(stream), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool same_paths(const char *a, const char *b) noexcept {
    const NativePath na(a), nb(b);
    struct stat sa, sb;
    return na.get() != nullptr && nb.get() != nullptr &&
           stat(na.get(), &sa) == 0 && stat(nb.get(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_link(const char *path) noexcept {
    const NativePath native(path);
    return native.get() != nullptr && native_is_link(native.get());
}

bool can_write(const char *path) noexcept {
    const NativePath native(path);
    if (native.get() == nullptr) {
        return false;
    }
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    const int fd = open(native.get(), flags);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == ENOENT;
}

bool remove_file(const char *path) noexcept {
    const NativePath native(path);
    return native.get() != nullptr && unlink(native.get()) == 0;
}

int sync_file(FILE *file) noexcept {
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) ||
        fsync(fileno(file)) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

bool replace_file(const char *from, const char *to) noexcept {
    const NativePath nf(from), nt(to);
    return nf.get() != nullptr && nt.get() != nullptr &&
           std::rename(nf.get(), nt.get()) == 0;
}

int write_through(FILE *file, const char *data, std::size_t length) noexcept {
    flockfile(file);
    errno = 0;
    fwrite_unlocked(data, 1, length, file);
    const int error = ferror_unlocked(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    funlockfile(file);
    return error;
}

void abandon(FILE *file) noexcept {
#if KELTO_HAVE_FPURGE_EXT
    __fpurge(file);
#else
    fpurge(file);
#endif
}

const char kPathSeparators[] = "/";

unsigned long process_id() noexcept {
    return static_cast<unsigned long>(getpid());
}

bool process_running(unsigned long pid) noexcept {
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) {
        return false;
    }
    /* EPERM: it runs, for another user. */
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool ascii_names(const char *prefix, std::vector<std::string> &names) noexcept {
    const NativePath native(*prefix != '\0' ? prefix : ".");
    DIR *dir = native.get() != nullptr ? opendir(native.get()) : nullptr;
    if (dir == nullptr) {
        return false;
    }
    while (const dirent *entry = readdir(dir)) {
        bool ascii = true;
        for (const char *c = entry->d_name; *c != '\0' && ascii; ++c) {
            ascii = *c > 0x20 && *c < 0x7F;
        }
        if (ascii) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    return true;
}

long read_head(const char *path, char *buffer, std::size_t size) noexcept {
    const NativePath native(path);
    int flags = O_RDONLY;
#ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
#endif
    const int fd = native.get() != nullptr ? open(native.get(), flags) : -1;
    if (fd < 0) {
        return -1;
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return static_cast<long>(got);
}

bool own_old_file(const char *path, long min_age) noexcept {
    const NativePath native(path);
    struct stat st;
    return native.get() != nullptr && lstat(native.get(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           std::time(nullptr) - st.st_mtime >= min_age;
}

} // namespace kelto::platform
