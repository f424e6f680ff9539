/*
 * files.cpp --
 *
 *     The file operations on Windows.  Tcl hands the package every path in
 *     its internal form, while the C runtime's narrow calls read a name in
 *     the system code page; these take the path through the wide API, in
 *     UTF-16 as Tcl reads its own strings (Tcl 8's two surrogates of a
 *     character beyond U+FFFF become the pair they are), so that any name
 *     Tcl can open works in every code page.
 *     Files are told apart by volume serial number and file index, since
 *     there is no inode.
 */

#include "../files.h"
#include "../stdio.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <tcl.h>

namespace kelto::platform {

namespace {

/*
 * A path from the root of MAX_PATH characters or more in the form that
 * the wide API takes at any length, as Tcl's own file calls give it:
 * "\\?\" and the path with backslashes for a drive path, "\\?\UNC\" for
 * a network one.  That form reads "." and ".." as names, which a path
 * from Tcl's normalization never holds.
 */
void extend_long(std::wstring &wide) {
    if (wide.size() < MAX_PATH) {
        return;
    }
    const auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    std::wstring prefix;
    std::size_t from = 0;
    if (wide.size() > 2 && wide[1] == L':' && separator(wide[2])) {
        prefix = L"\\\\?\\";
    } else if (separator(wide[0]) && separator(wide[1]) && wide[2] != L'?' &&
               wide[2] != L'.') {
        prefix = L"\\\\?\\UNC\\";
        from = 2;
    } else {
        return;
    }
    std::wstring extended = prefix;
    for (std::size_t i = from; i < wide.size(); ++i) {
        extended += wide[i] == L'/' ? L'\\' : wide[i];
    }
    wide = std::move(extended);
}

/*
 * The path as UTF-16, the characters Tcl reads in it one by one.  False
 * for an empty path, which names no file (ENOENT), and for one that holds
 * a NUL character (EINVAL), which Tcl's own open refuses too.
 */
bool to_wide(const char *path, std::wstring &wide) {
    static_assert(sizeof(wchar_t) == 2, "UTF-16 units");
    const std::size_t length = std::strlen(path);
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
#if TCL_MAJOR_VERSION > 8
    Tcl_UtfToWCharDString(path, static_cast<Tcl_Size>(length), &ds);
#else
    static_assert(sizeof(Tcl_UniChar) == 2, "Tcl 8 reads UTF-16 units");
    Tcl_UtfToUniCharDString(path, static_cast<int>(length), &ds);
#endif
    wide.assign(reinterpret_cast<const wchar_t *>(Tcl_DStringValue(&ds)),
                static_cast<std::size_t>(Tcl_DStringLength(&ds)) /
                    sizeof(wchar_t));
    Tcl_DStringFree(&ds);
    if (wide.empty()) {
        errno = ENOENT;
        return false;
    }
    if (wide.find(L'\0') != std::wstring::npos) {
        errno = EINVAL;
        return false;
    }
    extend_long(wide);
    return true;
}

/* errno for the system error of the last call that failed. */
void set_errno_from_system() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_NOT_SAME_DEVICE:
        errno = EXDEV;
        break;
    default:
        errno = EIO;
        break;
    }
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION &info) {
    return h != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(h, &info) != 0;
}

/* The identity of the file that the wide path names. */
bool identity_of(const std::wstring &path, BY_HANDLE_FILE_INFORMATION &info) {
    /* Only the attributes are read; nothing is locked or changed. */
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    bool found = identity(h, info);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    return found;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION &a,
                   const BY_HANDLE_FILE_INFORMATION &b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool is_reparse_point(const std::wstring &wide) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

FILE *open_for_writing(const char *path, Links links) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    if (links == Links::Refuse && is_reparse_point(wide)) {
        errno = ELOOP;
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"w+");
}

namespace {

/* create_new, in text mode or byte for byte. */
FILE *create_new_as(const char *path, bool binary) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    int fd = _wopen(wide.c_str(),
                    _O_WRONLY | _O_CREAT | _O_EXCL |
                        (binary ? _O_BINARY : _O_TEXT),
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = _fdopen(fd, binary ? "wb" : "w");
    if (f == nullptr) {
        const int saved = errno;
        _close(fd);
        _wunlink(wide.c_str()); /* it was created here, and is empty */
        errno = saved;
    }
    return f;
}

} // namespace

FILE *create_new(const char *path) noexcept {
    return create_new_as(path, false);
}

bool same_file(FILE *stream, const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION ours, theirs;
    HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return identity(own, ours) && identity_of(wide, theirs) &&
           same_identity(ours, theirs);
}

bool same_paths(const char *a, const char *b) noexcept {
    std::wstring wa, wb;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return to_wide(a, wa) && to_wide(b, wb) && identity_of(wa, ia) &&
           identity_of(wb, ib) && same_identity(ia, ib);
}

bool remove_file(const char *path) noexcept {
    std::wstring wide;
    return to_wide(path, wide) && _wunlink(wide.c_str()) == 0;
}

int sync_file(FILE *file) noexcept {
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) ||
        _commit(_fileno(file)) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

namespace {

/* The errno value for what WriteFile said. */
int error_of_write(DWORD error) noexcept {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

/* Whether C's standard output is in text mode, as it was at the start. */
bool stdout_text() noexcept {
    static const bool text = [] {
        const int mode = _setmode(_fileno(stdout), _O_TEXT);
        if (mode != -1) {
            _setmode(_fileno(stdout), mode);
        }
        return mode == -1 || (mode & _O_TEXT) != 0;
    }();
    return text;
}

/* Writes all of the bytes to the handle: 0, or the errno reason. */
int write_all(HANDLE h, const char *data, std::size_t length) noexcept {
    while (length > 0) {
        const DWORD n = length > 65536 ? 65536 : static_cast<DWORD>(length);
        DWORD wrote = 0;
        if (!WriteFile(h, data, n, &wrote, nullptr)) {
            return error_of_write(GetLastError());
        }
        data += wrote;
        length -= wrote;
    }
    return 0;
}

} // namespace

int write_through(FILE *file, const char *data, std::size_t length) noexcept {
    if (file != stdout) {
        _lock_file(file);
        errno = 0;
        write_unlocked(data, length, file);
        const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
        _unlock_file(file);
        return error;
    }
    /* What others left in stdio's buffer goes first. */
    _lock_file(file);
    errno = 0;
    const bool flushed = flush_unlocked(file) == 0 && !std::ferror(file);
    const int failed = errno != 0 ? errno : EIO;
    _unlock_file(file);
    if (!flushed) {
        return failed;
    }
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (h == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    if (!stdout_text()) {
        return write_all(h, data, length);
    }
    /* Text mode: each line feed leaves as carriage return and line feed. */
    char out[8192];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof out) {
            if (const int error = write_all(h, out, used)) {
                return error;
            }
            used = 0;
        }
        if (data[i] == '\n') {
            out[used++] = '\r';
        }
        out[used++] = data[i];
    }
    return write_all(h, out, used);
}

void abandon(FILE *file) noexcept {
    int null_fd = _open("NUL", _O_WRONLY);
    if (null_fd >= 0) {
        _dup2(null_fd, _fileno(file));
        _close(null_fd);
    }
}

const char kPathSeparators[] = "/\\:";

unsigned long process_id() noexcept {
    return static_cast<unsigned long>(_getpid());
}

bool process_running(unsigned long pid) noexcept {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           static_cast<DWORD>(pid));
    if (h == nullptr) {
        /* Denied: it runs, for another user. */
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) != 0 &&
                         code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

const char kLineEnd[] = "\r\n";

bool path_fits(const char *path) noexcept {
    std::wstring wide;
    /* The longest path of the wide API, in its "\\?\" form. */
    return to_wide(path, wide) && wide.size() < 32767;
}

Directory::~Directory() = default;

Directory::Directory(Directory &&other) noexcept
    : fd_(other.fd_), locked_(other.locked_), path_(std::move(other.path_)) {
    other.path_.clear();
}

Directory &Directory::operator=(Directory &&other) noexcept {
    if (this != &other) {
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

/*
 * There is no handle on a directory to make files by: its path from the
 * root names it, and every name is put after that.
 */
bool Directory::open(const std::string &, const std::string &absolute) noexcept {
    std::wstring wide;
    if (!to_wide(absolute.c_str(), wide)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_system();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    path_ = absolute;
    return true;
}

FILE *Directory::create_new(const char *name, bool binary) const noexcept {
    return create_new_as((path_ + name).c_str(), binary);
}

bool Directory::remove(const char *name) const noexcept {
    return remove_file((path_ + name).c_str());
}

bool Directory::replace(const char *from, const char *to) const noexcept {
    std::wstring wf, wt;
    if (!to_wide((path_ + from).c_str(), wf) ||
        !to_wide((path_ + to).c_str(), wt)) {
        return false;
    }
    if (MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        set_errno_from_system();
        return false;
    }
    return true;
}

bool Directory::is_link(const char *name) const noexcept {
    std::wstring wide;
    return to_wide((path_ + name).c_str(), wide) && is_reparse_point(wide);
}

bool Directory::can_write(const char *name) const noexcept {
    std::wstring wide;
    if (!to_wide((path_ + name).c_str(), wide)) {
        return false;
    }
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY);
    if (fd >= 0) {
        _close(fd);
        return true;
    }
    return errno == ENOENT;
}

bool Directory::ascii_names(std::vector<std::string> &names) const noexcept {
    std::wstring pattern;
    if (!to_wide((path_ + "*").c_str(), pattern)) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        std::string name;
        for (const wchar_t *c = found.cFileName; *c != L'\0'; ++c) {
            if (*c <= 0x20 || *c >= 0x7F) {
                name.clear();
                break;
            }
            name += static_cast<char>(*c);
        }
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    } while (FindNextFileW(h, &found) != 0);
    FindClose(h);
    return true;
}

namespace {

/* Seconds since the file was last written; negative when it cannot tell. */
long long age_of(const FILETIME &written) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
               t.dwLowDateTime;
    };
    /* FILETIME counts 100 ns. */
    const unsigned long long from = ticks(written), to = ticks(now);
    return to >= from ? static_cast<long long>((to - from) / 10000000ULL)
                      : -1;
}

} // namespace

/*
 * Judged by the handle opened, as on POSIX.  No owner is compared: a
 * file's owner is a security descriptor here.  The caller's name, age
 * and process tests decide alone.  A directory holds no FIFO; a pipe's
 * name is never a file's.
 */
long Directory::read_old_own(const char *name, long min_age, char *buffer,
                             std::size_t size, FileId &id) const noexcept {
    std::wstring wide;
    if (!to_wide((path_ + name).c_str(), wide)) {
        return -1;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    long got = -1;
    DWORD n = 0;
    if (GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        GetFileType(h) == FILE_TYPE_DISK &&
        age_of(info.ftLastWriteTime) >= min_age &&
        ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr) != 0) {
        got = static_cast<long>(n);
        id.device = info.dwVolumeSerialNumber;
        id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                   info.nFileIndexLow;
    }
    CloseHandle(h);
    return got;
}

bool Directory::remove_if_same(const char *name, const FileId &id) const noexcept {
    std::wstring wide;
    BY_HANDLE_FILE_INFORMATION info;
    return to_wide((path_ + name).c_str(), wide) && identity_of(wide, info) &&
           info.dwVolumeSerialNumber == id.device &&
           ((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
            info.nFileIndexLow) == id.index &&
           remove(name);
}

int Directory::read_file(const char *name, std::string &bytes) const noexcept {
    std::wstring wide;
    if (!to_wide((path_ + name).c_str(), wide)) {
        return errno;
    }
    if (is_reparse_point(wide)) {
        return ELOOP;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return errno;
    }
    bytes.clear();
    char chunk[8192];
    int n;
    while ((n = _read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    const int error = n < 0 ? errno : 0;
    _close(fd);
    return error;
}

void Directory::give_mode_of(const char *, FILE *) const noexcept {}

int Directory::lock(long) noexcept { return 0; }

void Directory::unlock() noexcept {}

} // namespace kelto::platform
