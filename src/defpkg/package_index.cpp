/*
 * package_index.cpp --
 *
 *     The package index's line and its writing (package_index.h).
 */

#include "package_index.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "../platform/files.h"
#include "../stream/stream.h"
#include "path.h"
#include "tcl_word.h"

namespace kelto::defpkg {

std::string index_source(const std::string &script, const std::string &here,
                         const std::string &doubled,
                         const std::string &absolute) {
    if (!platform::same_paths(here.c_str(), absolute.c_str())) {
        return file_word(absolute, double_backslashes(absolute));
    }
    Tcl_Obj *obj = Tcl_NewStringObj(script.data(),
                                    static_cast<int>(script.size()));
    Tcl_IncrRefCount(obj);
    const bool absolute_script = Tcl_FSGetPathType(obj) == TCL_PATH_ABSOLUTE;
    Tcl_DecrRefCount(obj);
    if (absolute_script) {
        return file_word(here, doubled);
    }
    /* The name of the procedure script in the index's own directory. */
    std::size_t cut = here.find_last_of(platform::kPathSeparators);
    std::string tail = cut == std::string::npos ? here : here.substr(cut + 1);
    if (!tail.empty() && tail.front() == '~') {
        tail.insert(0, "./");  /* not a user's home directory */
    }
    return "[file join $dir " + file_word(tail) + "]";
}

namespace {

/* How the index line begins. */
constexpr char kIndexStart[] = "package ifneeded ";

/*
 * The temporary index: beside pkgIndex.tcl, named ".pk~", the process's
 * identifier, "~" and a serial number, both numbers in base 32, in no
 * more bytes than "pkgIndex.tcl" itself (for any identifier below 2^30),
 * so that its path is never longer than the index's: a path that the
 * system takes for the index it takes for the temporary one.  A file of
 * such a name that holds the beginning of an index line, whose process
 * no longer runs, is a temporary index that a killed process left.
 */
constexpr char kTempPrefix[] = ".pk~";
constexpr std::size_t kTempPrefixLength = sizeof kTempPrefix - 1;
constexpr std::size_t kTempLength = sizeof "pkgIndex.tcl" - 1;

/*
 * How old a file of another process must be to be taken for one left
 * behind: its writer has it for as long as one index line takes to
 * write, and a process of that identifier in another process namespace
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
std::string temp_name(unsigned long pid, unsigned long serial) {
    std::string name = kTempPrefix + base32(pid) + "~";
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

/* Whether name is a temporary name, and of which process. */
bool parse_temp_name(const std::string &name, unsigned long &pid) {
    if (name.compare(0, kTempPrefixLength, kTempPrefix) != 0) {
        return false;
    }
    const std::size_t tilde = name.find('~', kTempPrefixLength);
    unsigned long p, serial;
    if (tilde == std::string::npos ||
        !parse_base32(name.substr(kTempPrefixLength,
                                  tilde - kTempPrefixLength),
                      p) ||
        !parse_base32(name.substr(tilde + 1), serial)) {
        return false;
    }
    /* Only the spelling this file writes: no other file is touched. */
    if (temp_name(p, serial) != name) {
        return false;
    }
    pid = p;
    return true;
}

/* Whether the file at path holds the beginning of an index line. */
bool holds_index_start(const std::string &path) {
    char head[sizeof kIndexStart - 1];
    const long got = platform::read_head(path.c_str(), head, sizeof head);
    return got >= 0 &&
           std::memcmp(head, kIndexStart, static_cast<std::size_t>(got)) == 0;
}

/*
 * Removes the temporary indexes in the directory that prefix leads to
 * whose process no longer runs and which are old enough, regular files of
 * the process's user that hold the beginning of an index line: what a
 * killed writer left.
 */
void remove_stale(const std::string &prefix) {
    std::vector<std::string> names;
    if (!platform::ascii_names(prefix.c_str(), names)) {
        return;
    }
    const unsigned long own = platform::process_id();
    for (const std::string &name : names) {
        unsigned long pid;
        if (!parse_temp_name(name, pid) || pid == own) {
            continue;
        }
        const std::string path = prefix + name;
        if (platform::own_old_file(path.c_str(), kStaleSeconds) &&
            holds_index_start(path) && !platform::process_running(pid)) {
            platform::remove_file(path.c_str());
        }
    }
}

} // namespace

bool write_index(const std::string &index_path, const std::string &name,
                 const std::string &source, int &lost) {
    if (platform::is_link(index_path.c_str())) {
        errno = ELOOP;
        return false;
    }
    const std::size_t cut = index_path.find_last_of(platform::kPathSeparators);
    const std::string prefix =
        cut == std::string::npos ? std::string() : index_path.substr(0, cut + 1);
    remove_stale(prefix);

    /* Process-wide: the temporary names of every thread differ. */
    static std::atomic<unsigned long> serial{0};
    const unsigned long pid = platform::process_id();
    std::string temp;
    FILE *index = nullptr;
    for (int attempt = 0; index == nullptr && attempt < 100; ++attempt) {
        temp = prefix + temp_name(pid, serial.fetch_add(1));
        index = platform::create_new(temp.c_str());
        if (index == nullptr && errno != EEXIST) {
            return false;
        }
    }
    if (index == nullptr) {
        return false;
    }
    {
        stream::Writer w(index);
        w.put(kIndexStart);
        w.put(name.data(), name.size());
        w.put(kVersionWord);
        w.put(" [list source ");
        w.put(source.data(), source.size());
        w.put(']');
    }
    /* The data first on storage, then the name: old index or new. */
    int error = platform::sync_file(index);
    const int closed = stream::finish_file(index);
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        platform::remove_file(temp.c_str());
        lost = error;
        return true;
    }
    if (!platform::replace_file(temp.c_str(), index_path.c_str())) {
        const int failure = errno;
        platform::remove_file(temp.c_str());
        errno = failure;
        return false;
    }
    return true;
}

} // namespace kelto::defpkg
