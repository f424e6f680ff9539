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

FILE *create_new(const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = _fdopen(fd, "w");
    if (f == nullptr) {
        const int saved = errno;
        _close(fd);
        _wunlink(wide.c_str()); /* it was created here, and is empty */
        errno = saved;
    }
    return f;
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

bool is_link(const char *path) noexcept {
    std::wstring wide;
    return to_wide(path, wide) && is_reparse_point(wide);
}

bool can_write(const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return false;
    }
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY);
    if (fd >= 0) {
        _close(fd);
        return true;
    }
    return errno == ENOENT;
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

bool replace_file(const char *from, const char *to) noexcept {
    std::wstring wf, wt;
    if (!to_wide(from, wf) || !to_wide(to, wt)) {
        return false;
    }
    if (MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        set_errno_from_system();
        return false;
    }
    return true;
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

bool ascii_names(const char *prefix, std::vector<std::string> &names) noexcept {
    std::wstring pattern;
    if (*prefix != '\0' && !to_wide(prefix, pattern)) {
        return false;
    }
    pattern += L'*';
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

long read_head(const char *path, char *buffer, std::size_t size) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide) || is_reparse_point(wide)) {
        return -1;
    }
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return -1;
    }
    const int n = _read(fd, buffer, static_cast<unsigned>(size));
    _close(fd);
    return n;
}

/*
 * No owner is compared: a file's owner is a security descriptor here.
 * The caller's name, age and process tests decide alone.
 */
bool own_old_file(const char *path, long min_age) noexcept {
    std::wstring wide;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!to_wide(path, wide) ||
        GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ==
            0 ||
        (data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
               t.dwLowDateTime;
    };
    /* FILETIME counts 100 ns. */
    const unsigned long long written = ticks(data.ftLastWriteTime);
    const unsigned long long current = ticks(now);
    return current >= written &&
           (current - written) / 10000000ULL >=
               static_cast<unsigned long long>(min_age);
}

} // namespace kelto::platform
