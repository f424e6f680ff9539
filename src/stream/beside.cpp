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
 * The longest temporary name: that of pkgIndex.tcl, so that a path that
 * the system takes for the index it takes for the temporary one too.
 */
constexpr std::size_t kTempLength = sizeof "pkgIndex.tcl" - 1;

/*
 * How old a file of another process must be to be taken for one left
 * behind: its writer has it for as long as one file of the package takes
 * to write, and a process of that identifier in another process namespace
 * sharing the directory is thus left alone too.
 */
constexpr long kStaleSeconds = 60;

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";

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

/* The value of a run of base-32 digits; false for anything else. */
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

/* Whether the file at path holds the beginning of head, or nothing. */
bool holds_head(const std::string &path, const char *head) {
    const std::size_t length = std::strlen(head);
    std::vector<char> start(length);
    const long got = platform::read_head(path.c_str(), start.data(), length);
    return got >= 0 &&
           std::memcmp(start.data(), head, static_cast<std::size_t>(got)) == 0;
}

} // namespace

void remove_stale(const std::string &prefix, const TempKind &kind) noexcept {
    std::vector<std::string> names;
    if (!platform::ascii_names(prefix.c_str(), names)) {
        return;
    }
    const unsigned long own = platform::process_id();
    for (const std::string &name : names) {
        unsigned long pid;
        if (!parse_temp_name(name, kind.prefix, pid) || pid == own) {
            continue;
        }
        const std::string path = prefix + name;
        if (platform::own_old_file(path.c_str(), kStaleSeconds) &&
            holds_head(path, kind.head) && !platform::process_running(pid)) {
            platform::remove_file(path.c_str());
        }
    }
}

FILE *create_beside(const std::string &final, const TempKind &kind,
                    std::string &temp) noexcept {
    const std::size_t cut = final.find_last_of(platform::kPathSeparators);
    const std::string prefix =
        cut == std::string::npos ? std::string() : final.substr(0, cut + 1);
    remove_stale(prefix, kind);

    /* Process-wide: the temporary names of every thread differ. */
    static std::atomic<unsigned long> serial{0};
    const unsigned long pid = platform::process_id();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + temp_name(kind.prefix, pid, serial.fetch_add(1));
        if (FILE *f = platform::create_new(temp.c_str())) {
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

FILE *create_staged(Staged &staged, const TempKind &kind,
                    platform::Links links, int &error) noexcept {
    const char *final = staged.absolute.c_str();
    if (links == platform::Links::Refuse && platform::is_link(final)) {
        error = ELOOP;
        return nullptr;
    }
    if (!platform::can_write(final)) {
        error = errno;
        return nullptr;
    }
    FILE *f = create_beside(staged.absolute, kind, staged.temp);
    error = f == nullptr ? errno : 0;
    return f;
}

void discard(FILE *file, Staged &staged) noexcept {
    platform::abandon(file);
    std::fclose(file);
    platform::remove_file(staged.temp.c_str());
    staged = Staged();
}

int commit(FILE *file, const Staged &staged) noexcept {
    int error = platform::sync_file(file);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0 &&
        !platform::replace_file(staged.temp.c_str(),
                                staged.absolute.c_str())) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        platform::remove_file(staged.temp.c_str());
    }
    return error;
}

} // namespace kelto::stream
