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

#include "../platform/files.h"
#include "../stream/beside.h"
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

/* The temporary index: ".pk~", the process and a serial (beside.h). */
constexpr stream::TempKind kIndexKind = {".pk~", kIndexStart};

} // namespace

bool write_index(const std::string &index_path, const std::string &name,
                 const std::string &source, int &lost) {
    if (platform::is_link(index_path.c_str())) {
        errno = ELOOP;
        return false;
    }
    std::string temp;
    FILE *index = stream::create_beside(index_path, kIndexKind, temp);
    if (index == nullptr) {
        return false;
    }
    const std::string line = kIndexStart + name + kVersionWord +
                             " [list source " + source + "]";
    stream::put_text(index, line.data(), line.size());
    /* The data first on storage, then the name: old index or new. */
    int error = platform::sync_file(index);
    errno = 0;
    int closed = std::fclose(index) != 0 ? (errno != 0 ? errno : EIO) : 0;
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
