/*
 * threads.h --
 *
 *     The locks the package takes, their timed form, the clock that
 *     times them, the calling thread's identity, and objects that outlive
 *     the static destructors, under one set of names: how each is done is
 *     the system's business, in posix/threads.cpp or win/threads.cpp.  A
 *     lock that the end of the process takes must not make the process
 *     wait for ever on a thread that is stuck writing: lock_until stops
 *     waiting at a deadline on every system.
 */

#ifndef KELTO_PLATFORM_THREADS_H
#define KELTO_PLATFORM_THREADS_H

#include <cstdint>
#include <new>

namespace kelto::platform {

/*
 * A point in time on a clock that only goes forward, in milliseconds
 * since some start of the system's choosing.
 */
using Deadline = std::uint64_t;

/* The point ms milliseconds from now. */
Deadline deadline_after(unsigned ms) noexcept;

/* Whether the deadline is still ahead. */
bool before(Deadline deadline) noexcept;

/*
 * A mutual-exclusion lock, not recursive.  Constructed ready; a lock of
 * static duration is never destroyed (see Lasting below), so that a
 * thread that runs on after the library's static objects were destroyed
 * finds it whole.
 */
class Mutex {
  public:
    Mutex() noexcept;
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    /* Takes the lock, waiting as long as that takes; gives it back. */
    void lock() noexcept;
    void unlock() noexcept;
    /* Takes the lock when nobody holds it; false at once otherwise. */
    bool try_lock() noexcept;
    /*
     * Takes the lock, waiting until the deadline at most; false when it
     * was not had by then.
     */
    inline bool lock_until(Deadline deadline) noexcept;

  private:
    /* The system's lock: a pthread mutex, or an SRW lock. */
    alignas(8) unsigned char storage_[64];
};

/* Pauses the calling thread for about ms milliseconds. */
void pause_ms(unsigned ms) noexcept;

/*
 * A try and a short pause, until the deadline: the same on every system,
 * on a clock that the wall clock's changes do not move.
 */
bool Mutex::lock_until(Deadline deadline) noexcept {
    while (!try_lock()) {
        if (!before(deadline)) {
            return false;
        }
        pause_ms(1);
    }
    return true;
}

/* A thread, as the system names it. */
using ThreadId = std::uintptr_t;

/* The calling thread. */
ThreadId current_thread() noexcept;

/*
 * Makes a call of thread's that waits on a file (a write to a pipe that
 * nobody reads) return at once with an error, for a process that ends
 * while the thread is stuck there: on Windows the C library's exit takes
 * the lock of every stdio stream, which the stuck thread holds.  Where
 * the exit takes no such lock (POSIX), and for thread 0, it does
 * nothing.
 */
void interrupt_io(ThreadId thread) noexcept;

/* Holds a Mutex for its lifetime. */
class Hold {
  public:
    explicit Hold(Mutex &m) noexcept : m_(m) { m_.lock(); }
    ~Hold() { m_.unlock(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

  private:
    Mutex &m_;
};

/*
 * An object of static duration that is made when the library loads and
 * never destroyed: what threads share outlives the static destructors
 * that run at the exit of the process while other threads may still run.
 */
template <typename T>
class Lasting {
  public:
    template <typename... A>
    explicit Lasting(A &&...args) noexcept {
        new (storage_) T(static_cast<A &&>(args)...);
    }
    T &operator*() noexcept { return *reinterpret_cast<T *>(storage_); }
    T *operator->() noexcept { return reinterpret_cast<T *>(storage_); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace kelto::platform

#endif
