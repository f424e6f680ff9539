/*
 * package_index.cpp --
 *
 *     The package index's line and its writing (package_index.h).
 */

#include "package_index.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <tcl.h>

#include "../stream/beside.h"
#include "../stream/stream.h"
#include "index_line.h"
#include "tcl_word.h"

namespace kelto::defpkg {

std::string index_source(const std::string &script, const std::string &here,
                         const std::string &doubled, const std::string &pro,
                         const std::string &file) {
    if (!script.empty() && platform::same_paths(here.c_str(), pro.c_str())) {
        Tcl_Obj *obj = Tcl_NewStringObj(script.data(),
                                        static_cast<int>(script.size()));
        Tcl_IncrRefCount(obj);
        const bool absolute = Tcl_FSGetPathType(obj) == TCL_PATH_ABSOLUTE;
        Tcl_DecrRefCount(obj);
        if (absolute) {
            return file_word(here, doubled);
        }
    }
    std::string tail = file;
    if (!tail.empty() && tail.front() == '~') {
        tail.insert(0, "./");  /* not a user's home directory */
    }
    return "[file join $dir " + file_word(tail) + "]";
}

namespace {

/* How the index line begins. */
constexpr char kIndexStart[] = "package ifneeded ";

/*
 * The temporary index: ".pk~", the process and a serial (beside.h),
 * written byte for byte, so that the lines of others keep their bytes.
 */
constexpr stream::TempKind kIndexKind = {".pk~", kIndexStart, true};

constexpr char kIndexName[] = "pkgIndex.tcl";

/*
 * How long a writer waits for the index of a directory that another one
 * is writing: that takes a moment, but one who merely keeps the lock must
 * not make every writer wait for ever.
 */
constexpr long kLockSeconds = 10;

/*
 * The line end of an index: its own (its first), or the system's when it
 * has none.
 */
const char *line_end_of(const std::string &index) {
    const std::size_t end = index.find('\n');
    if (end == std::string::npos) {
        return platform::kLineEnd;
    }
    return end > 0 && index[end - 1] == '\r' ? "\r\n" : "\n";
}

/* write_index with the directory's lock held. */
bool write_locked(const platform::Directory &dir, const std::string &name,
                  const std::string &line, int &lost) {
    std::string old;
    const int read = dir.read_file(kIndexName, old);
    if (read != 0 && read != ENOENT) {
        errno = read;
        return false;
    }
    const std::string text = put_index_line(
        old, name, KELTO_VERSION, line, line_end_of(old));
    std::string temp;
    FILE *index = stream::create_beside(dir, kIndexKind, temp);
    if (index == nullptr) {
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), index);
    dir.give_mode_of(kIndexName, index);
    /* The data first on storage, then the name: old index or new. */
    int error = platform::sync_file(index);
    errno = 0;
    const int closed =
        std::fclose(index) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        dir.remove(temp.c_str());
        lost = error;
        return true;
    }
    if (!dir.replace(temp.c_str(), kIndexName)) {
        const int failure = errno;
        dir.remove(temp.c_str());
        errno = failure;
        return false;
    }
    return true;
}

} // namespace

std::string index_line(const std::string &name, const std::string &source) {
    return kIndexStart + name + kVersionWord + " [list source " + source +
           "]";
}

bool write_index(platform::Directory &dir, const std::string &name,
                 const std::string &line, int &lost) {
    if (const int error = dir.lock(kLockSeconds)) {
        errno = error;
        return false;
    }
    const bool written = write_locked(dir, name, line, lost);
    const int error = errno;
    dir.unlock();
    errno = error;
    return written;
}

} // namespace kelto::defpkg
