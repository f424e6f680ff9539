/*
 * win_files.cpp --
 *
 *     Opening and comparing files by their UTF-8 names on Windows.
 */

#include "win_files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace kelto::stream::win {

namespace {

/*
 * The path as UTF-16.  A byte sequence that is not UTF-8 becomes U+FFFD;
 * false for an empty path, which names no file.
 */
bool to_wide(const char *path, std::wstring &wide) {
    // A length of -1 makes the count include the terminating null: "a.txt" gives 6, an empty path
    // gives 1 and a failed conversion gives 0, so the test below catches both of the last two.
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 1) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    // The second call also wrote the terminator, which needed room but must not count as part of
    // the string's length.
    wide.resize(static_cast<std::size_t>(n - 1));
    return true;
}

// When this returns false, info may be unset, so callers read it only after a true result.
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

// A file index is unique only within its volume, hence the serial number; the index itself is 64
// bits split into two halves.
bool same_identity(const BY_HANDLE_FILE_INFORMATION &a,
                   const BY_HANDLE_FILE_INFORMATION &b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

// Mode "w+" empties a file that already exists, so any check against its old contents has to come
// first.
FILE *open_file(const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"w+");
}

bool same_file(FILE *stream, const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION ours, theirs;
    // The handle still belongs to the stream and must not be closed here. A failed lookup yields
    // -1, which is INVALID_HANDLE_VALUE, and identity rejects it.
    HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return identity(own, ours) && identity_of(wide, theirs) &&
           same_identity(ours, theirs);
}

bool same_paths(const char *a, const char *b) noexcept {
    std::wstring wa, wb;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // The chain stops at the first failure, so ia and ib are compared only once both are filled; a
    // path that cannot be opened gives false.
    return to_wide(a, wa) && to_wide(b, wb) && identity_of(wa, ia) &&
           identity_of(wb, ib) && same_identity(ia, ib);
}

bool is_link(const char *path) noexcept {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a link.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FILE *create_new(const char *path, bool &taken) noexcept {
    taken = false;
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    // _O_EXCL makes the existence check and the creation one step, leaving no gap in which another
    // process could create the name.
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    FILE *f = _fdopen(fd, "w");
    if (f == nullptr) {
        // The descriptor is closed first because Windows will not delete a file the C runtime
        // still holds open. On success the stream owns it, and fclose closes both.
        _close(fd);
        _wunlink(wide.c_str());
    }
    return f;
}

void remove_file(const char *path) noexcept {
    std::wstring wide;
    if (to_wide(path, wide)) {
        _wunlink(wide.c_str());
    }
}

bool replace_file(const char *from, const char *to) noexcept {
    std::wstring wf, wt;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so both paths need to be on
    // the same one.
    return to_wide(from, wf) && to_wide(to, wt) &&
           MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace kelto::stream::win
