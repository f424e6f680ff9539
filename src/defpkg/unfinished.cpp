/*
 * unfinished.cpp --
 *
 *     The packages that a run began and has not finished (unfinished.h).
 */

#include "unfinished.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <tcl.h>

#include "../base/messages.h"
#include "../platform/threads.h"

namespace kelto::defpkg {

namespace {

/* A package that began: its document, and its procedure script's path. */
struct Begun {
    std::string document;
    std::string pro;
};

/*
 * Process-wide, like the shared streams: every interpreter of every
 * thread notes here, under the lock.  A package whose procedure script
 * began anew is noted once, with its last document.
 */
struct Begins {
    platform::Mutex lock;
    std::vector<Begun> begun;
    bool handler_registered = false;
};
platform::Lasting<Begins> begins;

void exit_handler(ClientData) { report_unfinished(); }

/* The entry of pro, or the end of begun. */
std::vector<Begun>::iterator find(const std::string &pro) {
    std::vector<Begun> &begun = begins->begun;
    return std::find_if(begun.begin(), begun.end(),
                        [&](const Begun &b) { return b.pro == pro; });
}

} // namespace

void began_package(const std::string &document, const std::string &pro) {
    platform::Hold hold(begins->lock);
    if (!begins->handler_registered) {
        Tcl_CreateExitHandler(exit_handler, nullptr);
        begins->handler_registered = true;
    }
    auto it = find(pro);
    if (it != begins->begun.end()) {
        begins->begun.erase(it);
    }
    begins->begun.push_back({document, pro});
}

void ended_package(const std::string &pro) {
    platform::Hold hold(begins->lock);
    auto it = find(pro);
    if (it != begins->begun.end()) {
        begins->begun.erase(it);
    }
}

void report_unfinished() noexcept {
    std::vector<Begun> left;
    {
        platform::Hold hold(begins->lock);
        left.swap(begins->begun);
    }
    for (const Begun &b : left) {
        base::print_error(base::kUnfinishedError, b.document.c_str());
    }
}

} // namespace kelto::defpkg
