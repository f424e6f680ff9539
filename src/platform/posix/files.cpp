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
#include <utility>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define KELTO_HAVE_FPURGE_EXT 1
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

#ifndef O_NOFOLLOW
/* Whether the native path names a symbolic link. */
bool native_is_link(const char *native) noexcept {
    struct stat st;
    return lstat(native, &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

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

const char kLineEnd[] = "\n";

bool path_fits(const char *path) noexcept {
    const NativePath native(path);
    return native.get() != nullptr && std::strlen(native.get()) < PATH_MAX;
}

namespace {

/* The flags of every descriptor the package opens for itself. */
#ifdef O_CLOEXEC
constexpr int kNoInherit = O_CLOEXEC;
#else
constexpr int kNoInherit = 0;
#endif

/*
 * Opens name in the directory dir without following a link, without
 * waiting for a FIFO's other end, and without making a terminal the
 * process's own.
 */
int open_in(int dir, const char *name, int flags) noexcept {
    const NativePath native(name);
    if (native.get() == nullptr) {
        return -1;
    }
    int nofollow = 0;
#ifdef O_NOFOLLOW
    nofollow = O_NOFOLLOW;
#endif
    return openat(dir, native.get(),
                  flags | nofollow | O_NONBLOCK | O_NOCTTY | kNoInherit);
}

/* fstatat of name in dir, the link itself where it is one. */
bool stat_in(int dir, const char *name, struct stat &st) noexcept {
    const NativePath native(name);
    return native.get() != nullptr &&
           fstatat(dir, native.get(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

Directory::~Directory() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Directory::Directory(Directory &&other) noexcept
    : fd_(other.fd_), locked_(other.locked_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.locked_ = false;
}

Directory &Directory::operator=(Directory &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        locked_ = other.locked_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.locked_ = false;
    }
    return *this;
}

bool Directory::open(const std::string &prefix, const std::string &) noexcept {
    const NativePath native(prefix.empty() ? "." : prefix.c_str());
    if (native.get() == nullptr) {
        return false;
    }
    int fd = ::open(native.get(), O_RDONLY | O_DIRECTORY | kNoInherit);
#ifdef O_PATH
    /* One that may be searched but not read still takes names. */
    if (fd < 0 && errno == EACCES) {
        fd = ::open(native.get(), O_PATH | O_DIRECTORY | kNoInherit);
    }
#endif
    if (fd < 0) {
        return false;
    }
    *this = Directory();
    fd_ = fd;
    return true;
}

FILE *Directory::create_new(const char *name, bool) const noexcept {
    const NativePath native(name);
    if (native.get() == nullptr) {
        return nullptr;
    }
    const int fd = openat(fd_, native.get(),
                          O_WRONLY | O_CREAT | O_EXCL | kNoInherit, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = stream_on(fd, "w");
    if (f == nullptr) {
        const int saved = errno;
        unlinkat(fd_, native.get(), 0); /* it was created here, and is empty */
        errno = saved;
    }
    return f;
}

bool Directory::remove(const char *name) const noexcept {
    const NativePath native(name);
    return native.get() != nullptr && unlinkat(fd_, native.get(), 0) == 0;
}

bool Directory::replace(const char *from, const char *to) const noexcept {
    const NativePath nf(from), nt(to);
    return nf.get() != nullptr && nt.get() != nullptr &&
           renameat(fd_, nf.get(), fd_, nt.get()) == 0;
}

bool Directory::is_link(const char *name) const noexcept {
    struct stat st;
    return stat_in(fd_, name, st) && S_ISLNK(st.st_mode);
}

bool Directory::can_write(const char *name) const noexcept {
    const NativePath native(name);
    if (native.get() == nullptr) {
        return false;
    }
    const int fd = openat(fd_, native.get(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | kNoInherit);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == ENOENT;
}

bool Directory::ascii_names(std::vector<std::string> &names) const noexcept {
    /* A descriptor of its own: closedir closes the one it reads. */
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | kNoInherit);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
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

namespace {

/* Reads from fd until size bytes or the end; the count, or -1. */
long read_all(int fd, char *buffer, std::size_t size) noexcept {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

} // namespace

long Directory::read_old_own(const char *name, long min_age, char *buffer,
                             std::size_t size, FileId &id) const noexcept {
    /*
     * Judged by what was opened, not by the name: whoever may rename in
     * the directory could put a FIFO there between a look and an open.
     */
    const int fd = open_in(fd_, name, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    long got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && std::time(nullptr) - st.st_mtime >= min_age) {
        got = read_all(fd, buffer, size);
        id.device = static_cast<unsigned long long>(st.st_dev);
        id.index = static_cast<unsigned long long>(st.st_ino);
    }
    close(fd);
    return got;
}

bool Directory::remove_if_same(const char *name, const FileId &id) const noexcept {
    struct stat st;
    return stat_in(fd_, name, st) &&
           static_cast<unsigned long long>(st.st_dev) == id.device &&
           static_cast<unsigned long long>(st.st_ino) == id.index &&
           remove(name);
}

int Directory::read_file(const char *name, std::string &bytes) const noexcept {
    const int fd = open_in(fd_, name, O_RDONLY);
    if (fd < 0) {
        /* A link gives ELOOP, and on some systems EMLINK or EFTYPE. */
        const int error = errno;
        return error != ENOENT && is_link(name) ? ELOOP : error;
    }
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        bytes.clear();
        char chunk[8192];
        long n;
        while ((n = read_all(fd, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        error = n < 0 ? errno : 0;
    }
    close(fd);
    return error;
}

void Directory::give_mode_of(const char *name, FILE *file) const noexcept {
    struct stat st;
    if (!stat_in(fd_, name, st) || !S_ISREG(st.st_mode)) {
        return;
    }
    const int fd = fileno(file);
    /*
     * Owner and group first, since a change of owner may clear mode bits.
     * Where the system refuses another user's file its owner, the group
     * where the process is in it, else the new file stays as it was made;
     * the bits of a file of its own the process can always set.
     */
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        static_cast<void>(fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0);
    }
    fchmod(fd, st.st_mode & 0777);
}

int Directory::lock(long seconds) noexcept {
    const std::time_t deadline = std::time(nullptr) + seconds;
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return 0; /* no such lock here: written without one */
        }
        if (std::time(nullptr) >= deadline) {
            return EWOULDBLOCK;
        }
        const struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void Directory::unlock() noexcept {
    if (locked_) {
        flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

} // namespace kelto::platform
