/*
 * beside.cpp --
 *
 *     Temporary files beside their final path (beside.h).
 */

#include "beside.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <tcl.h>

#include "../base/tclver.h"
#include "../platform/files.h"

namespace kelto::stream {

namespace {

/*
 * The longest temporary name: that of pkgIndex.tcl, short enough for a
 * name on any file system.
 */
constexpr std::size_t kTempLength = sizeof "pkgIndex.tcl" - 1;

/*
 * How old a file of another process must be to be taken for one left
 * behind: its writer has it for as long as one file of the package takes
 * to write, and a process of that identifier in another process namespace
 * sharing the directory is thus left alone too.
 */
constexpr long kStaleSeconds = 60;

/* The digits of base 32, as the temporary names spell them. */
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";

/* value in base 32, without leading zeros. */
std::string base32(unsigned long value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % 32]);
        value /= 32;
    } while (value != 0);
    return digits;
}

/* The temporary name for process pid and serial, as many digits as fit. */
std::string temp_name(const char *prefix, unsigned long pid,
                      unsigned long serial) {
    std::string name = prefix + base32(pid) + "~";
    std::size_t room =
        kTempLength > name.size() ? kTempLength - name.size() : 1;
    unsigned long limit = 1;
    for (; room > 0 && limit < (1ul << 20); --room) {
        limit *= 32;
    }
    return name + base32(serial % limit);
}

/*
 * The value of a run of one to seven base-32 digits; false for anything
 * else.
 */
bool parse_base32(const std::string &text, unsigned long &value) {
    if (text.empty() || text.size() > 7) {
        return false;
    }
    value = 0;
    for (char c : text) {
        const char *digit = c != '\0' ? std::strchr(kDigits, c) : nullptr;
        if (digit == nullptr) {
            return false;
        }
        value = value * 32 + static_cast<unsigned long>(digit - kDigits);
    }
    return true;
}

/* Whether name is a temporary name of the kind, and of which process. */
bool parse_temp_name(const std::string &name, const char *prefix,
                     unsigned long &pid) {
    const std::size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0) {
        return false;
    }
    const std::size_t tilde = name.find('~', length);
    unsigned long p, serial;
    if (tilde == std::string::npos ||
        !parse_base32(name.substr(length, tilde - length), p) ||
        !parse_base32(name.substr(tilde + 1), serial)) {
        return false;
    }
    /* Only the spelling this file writes: no other file is touched. */
    if (temp_name(prefix, p, serial) != name) {
        return false;
    }
    pid = p;
    return true;
}

} // namespace

void remove_stale(const platform::Directory &dir, const TempKind &kind) noexcept {
    std::vector<std::string> names;
    if (!dir.ascii_names(names)) {
        return;
    }
    const unsigned long own = platform::process_id();
    const std::size_t length = std::strlen(kind.head);
    std::vector<char> start(length);
    for (const std::string &name : names) {
        unsigned long pid;
        if (!parse_temp_name(name, kind.prefix, pid) || pid == own) {
            continue;
        }
        platform::FileId id;
        const long got = dir.read_old_own(name.c_str(), kStaleSeconds,
                                          start.data(), length, id);
        if (got >= 0 &&
            std::memcmp(start.data(), kind.head,
                        static_cast<std::size_t>(got)) == 0 &&
            !platform::process_running(pid)) {
            dir.remove_if_same(name.c_str(), id);
        }
    }
}

FILE *create_beside(const platform::Directory &dir, const TempKind &kind,
                    std::string &temp) noexcept {
    remove_stale(dir, kind);

    /* Process-wide: the temporary names of every thread differ. */
    static std::atomic<unsigned long> serial{0};
    const unsigned long pid = platform::process_id();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(kind.prefix, pid, serial.fetch_add(1));
        if (FILE *f = dir.create_new(temp.c_str(), kind.binary)) {
            return f;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

std::string absolute_path(const std::string &path) noexcept {
    Tcl_Obj *obj =
        Tcl_NewStringObj(path.data(), static_cast<Tcl_Size>(path.size()));
    Tcl_IncrRefCount(obj);
    Tcl_Obj *normal = Tcl_FSGetNormalizedPath(nullptr, obj);
    std::string absolute = normal != nullptr ? Tcl_GetString(normal) : path;
    Tcl_DecrRefCount(obj);
    return absolute;
}

bool names_final(const Staged &staged, const char *path) noexcept {
    const char *final = staged.absolute.c_str();
    if (platform::same_paths(path, final)) {
        return true;
    }
    /* A file at path is not the final one, or none is there either. */
    FILE *probe = platform::create_new(path);
    if (probe == nullptr) {
        return false;
    }
    std::fclose(probe);
    const bool same = platform::same_paths(path, final);
    platform::remove_file(path);
    return same;
}

namespace {

/* The length of the directory part of path: up to its last separator. */
std::size_t directory_length(const std::string &path) {
    const std::size_t cut = path.find_last_of(platform::kPathSeparators);
    return cut == std::string::npos ? 0 : cut + 1;
}

} // namespace

FILE *create_staged(Staged &staged, const TempKind &kind,
                    platform::Links links, int &error) noexcept {
    const std::size_t cut = directory_length(staged.final);
    if (!staged.dir.open(staged.final.substr(0, cut),
                         staged.absolute.substr(
                             0, directory_length(staged.absolute)))) {
        error = errno;
        return nullptr;
    }
    staged.file = staged.final.substr(cut);
    const char *file = staged.file.c_str();
    if (links == platform::Links::Refuse && staged.dir.is_link(file)) {
        error = ELOOP;
        return nullptr;
    }
    if (!staged.dir.can_write(file)) {
        error = errno;
        return nullptr;
    }
    FILE *f = create_beside(staged.dir, kind, staged.temp);
    error = f == nullptr ? errno : 0;
    return f;
}

void discard(FILE *file, Staged &staged) noexcept {
    platform::abandon(file);
    std::fclose(file);
    staged.dir.remove(staged.temp.c_str());
    staged = Staged();
}

int commit(FILE *file, const Staged &staged) noexcept {
    staged.dir.give_mode_of(staged.file.c_str(), file);
    int error = platform::sync_file(file);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0 &&
        !staged.dir.replace(staged.temp.c_str(), staged.file.c_str())) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        staged.dir.remove(staged.temp.c_str());
    }
    return error;
}

} // namespace kelto::stream
