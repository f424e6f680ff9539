/*
 * unfinished.cpp --
 *
 *     The packages that a run began and has not finished (unfinished.h).
 */

#include "unfinished.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <pthread.h>

#include <tcl.h>

#include "../base/messages.h"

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
std::vector<Begun> begun;
pthread_mutex_t begun_lock = PTHREAD_MUTEX_INITIALIZER;
bool handler_registered = false;

void exit_handler(ClientData) { report_unfinished(); }

/* The entry of pro, or the end of begun. */
std::vector<Begun>::iterator find(const std::string &pro) {
    return std::find_if(begun.begin(), begun.end(),
                        [&](const Begun &b) { return b.pro == pro; });
}

} // namespace

void began_package(const std::string &document, const std::string &pro) {
    pthread_mutex_lock(&begun_lock);
    if (!handler_registered) {
        Tcl_CreateExitHandler(exit_handler, nullptr);
        handler_registered = true;
    }
    auto it = find(pro);
    if (it != begun.end()) {
        begun.erase(it);
    }
    begun.push_back({document, pro});
    pthread_mutex_unlock(&begun_lock);
}

void ended_package(const std::string &pro) {
    pthread_mutex_lock(&begun_lock);
    auto it = find(pro);
    if (it != begun.end()) {
        begun.erase(it);
    }
    pthread_mutex_unlock(&begun_lock);
}

void report_unfinished() noexcept {
    pthread_mutex_lock(&begun_lock);
    std::vector<Begun> left;
    left.swap(begun);
    pthread_mutex_unlock(&begun_lock);
    for (const Begun &b : left) {
        base::print_error(base::kUnfinishedError, b.document.c_str());
    }
}

} // namespace kelto::defpkg
