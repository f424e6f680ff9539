/*
 * threads.cpp --
 *
 *     The locks and the clock on Windows (threads.h): a slim reader/writer
 *     lock taken exclusively, and GetTickCount64.  The timed lock tries
 *     and pauses until its deadline, so that the end of the process keeps
 *     its limit here too.
 */

#include "../threads.h"

#include <windows.h>

namespace kelto::platform {

namespace {

SRWLOCK *native(unsigned char *storage) noexcept {
    return reinterpret_cast<SRWLOCK *>(storage);
}

} // namespace

static_assert(sizeof(SRWLOCK) <= 64, "room for the lock");

Deadline deadline_after(unsigned ms) noexcept { return GetTickCount64() + ms; }

bool before(Deadline deadline) noexcept { return GetTickCount64() < deadline; }

Mutex::Mutex() noexcept { InitializeSRWLock(native(storage_)); }

/* An SRW lock holds no resources. */
Mutex::~Mutex() = default;

void Mutex::lock() noexcept { AcquireSRWLockExclusive(native(storage_)); }

void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(native(storage_)); }

bool Mutex::try_lock() noexcept {
    return TryAcquireSRWLockExclusive(native(storage_)) != 0;
}


void pause_ms(unsigned ms) noexcept { Sleep(ms); }

} // namespace kelto::platform
