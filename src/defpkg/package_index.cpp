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

/*
 * The temporary index: beside pkgIndex.tcl, named ".pk", the process's
 * identifier and a serial number, both in base 32, with a full stop
 * between, in no more bytes than "pkgIndex.tcl" itself, so that its path
 * is never longer than the index's (a path that the system takes for the
 * index it takes for the temporary one).  A name of that form whose
 * process no longer runs is a temporary index that a killed process left
 * behind.
 */
constexpr char kTempPrefix[] = ".pk";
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
    std::string name = kTempPrefix + base32(pid) + ".";
    const std::size_t room =
        kTempLength > name.size() ? kTempLength - name.size() : 1;
    unsigned long limit = 1;
    for (std::size_t i = 0; i < room && limit < (1ul << 25); ++i) {
        limit *= 32;
    }
    return name + base32(serial % limit);
}

/* Whether name is a temporary name, and of which process. */
bool parse_temp_name(const std::string &name, unsigned long &pid) {
    if (name.size() > kTempLength || name.compare(0, 3, kTempPrefix) != 0) {
        return false;
    }
    const std::size_t dot = name.find('.', 3);
    if (dot == std::string::npos || dot == 3 || dot - 3 > 7) {
        return false;
    }
    unsigned long p = 0, serial = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (i == dot) {
            continue;
        }
        const char *digit = std::strchr(kDigits, name[i]);
        if (name[i] == '\0' || digit == nullptr) {
            return false;
        }
        unsigned long &into = i < dot ? p : serial;
        into = into * 32 + static_cast<unsigned long>(digit - kDigits);
    }
    /* Only the spelling this file writes: no other file is touched. */
    if (temp_name(p, serial) != name) {
        return false;
    }
    pid = p;
    return true;
}

/*
 * Removes the temporary indexes in the directory that prefix leads to
 * whose process no longer runs and which are old enough, regular files of
 * the process's user: what a killed writer left.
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
            !platform::process_running(pid)) {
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
        w.put("package ifneeded ");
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
