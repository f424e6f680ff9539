/*
 * threads.cpp --
 *
 *     The locks and the clock on POSIX (threads.h): a pthread mutex, and
 *     CLOCK_MONOTONIC.
 */

#include "../threads.h"

#include <pthread.h>
#include <time.h>

namespace kelto::platform {

namespace {

pthread_mutex_t *native(unsigned char *storage) noexcept {
    // The mutex lives in Mutex's raw storage_ bytes, so it is usable only between the
    // constructor's init and the destructor's destroy.
    return reinterpret_cast<pthread_mutex_t *>(storage);
}

std::uint64_t now_ms() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2000 + 345 = 2345.
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
           static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

} // namespace

static_assert(sizeof(pthread_mutex_t) <= 64, "room for the mutex");

Deadline deadline_after(unsigned ms) noexcept { return now_ms() + ms; }

// A deadline equal to now has passed, so lock_until with deadline_after(0) still tries once.
bool before(Deadline deadline) noexcept { return now_ms() < deadline; }

Mutex::Mutex() noexcept { pthread_mutex_init(native(storage_), nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(native(storage_)); }

void Mutex::lock() noexcept { pthread_mutex_lock(native(storage_)); }

void Mutex::unlock() noexcept { pthread_mutex_unlock(native(storage_)); }

bool Mutex::try_lock() noexcept {
    return pthread_mutex_trylock(native(storage_)) == 0;
}


void pause_ms(unsigned ms) noexcept {
    timespec pause = {static_cast<time_t>(ms / 1000),
                      static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the unslept time in pause, so the loop sleeps only
    // the rest.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

} // namespace kelto::platform
