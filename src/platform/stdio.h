/*
 * stdio.h --
 *
 *     The stdio calls the writers use, under one set of names: locking a
 *     stream, the write, flush and error test that skip stdio's own
 *     locking (for a stream that the caller locked, or that no other
 *     thread writes), and what the package asks of standard output and of
 *     the process.  Inline, since a command pays for each of them: POSIX
 *     names them flockfile, funlockfile and the *_unlocked family; the
 *     Windows C runtime _lock_file, _unlock_file and the *_nolock family.
 */

#ifndef KELTO_PLATFORM_STDIO_H
#define KELTO_PLATFORM_STDIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KELTO_HAVE_SINGLE_THREADED 1
#endif
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define KELTO_HAVE_STDIO_EXT 1
#endif

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelto::platform {

#ifdef _WIN32

inline void lock(FILE *f) noexcept { _lock_file(f); }
inline void unlock(FILE *f) noexcept { _unlock_file(f); }

inline std::size_t write_unlocked(const void *data, std::size_t size,
                                  FILE *f) noexcept {
#if defined(_UCRT) || __MSVCRT_VERSION__ >= 0x800
    return _fwrite_nolock(data, 1, size, f);
#else
    /*
     * The system's msvcrt.dll has no _fwrite_nolock: fwrite takes the
     * file's lock again, which the caller already holds (it is recursive).
     */
    return std::fwrite(data, 1, size, f);
#endif
}

inline int flush_unlocked(FILE *f) noexcept {
#if defined(_UCRT) || __MSVCRT_VERSION__ >= 0x800
    return _fflush_nolock(f);
#else
    return std::fflush(f); /* takes the caller's lock again, as above */
#endif
}

/* The runtime's ferror reads the error flag and takes no lock. */
inline bool error_unlocked(FILE *f) noexcept { return std::ferror(f) != 0; }

inline bool is_terminal(FILE *f) noexcept { return _isatty(_fileno(f)) != 0; }

/*
 * Whether a handle that Tcl_GetChannelHandle gave is the one under C's
 * stdout: a HANDLE on Windows.
 */
inline bool is_stdout_handle(void *handle) noexcept {
    return reinterpret_cast<intptr_t>(handle) == _get_osfhandle(_fileno(stdout));
}

#else

inline void lock(FILE *f) noexcept { flockfile(f); }
inline void unlock(FILE *f) noexcept { funlockfile(f); }

inline std::size_t write_unlocked(const void *data, std::size_t size,
                                  FILE *f) noexcept {
    return fwrite_unlocked(data, 1, size, f);
}

inline int flush_unlocked(FILE *f) noexcept { return fflush_unlocked(f); }
inline bool error_unlocked(FILE *f) noexcept {
    return ferror_unlocked(f) != 0;
}

inline bool is_terminal(FILE *f) noexcept { return isatty(fileno(f)) != 0; }

/*
 * Whether a handle that Tcl_GetChannelHandle gave is the one under C's
 * stdout: a file descriptor on POSIX.
 */
inline bool is_stdout_handle(void *handle) noexcept {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle)) ==
           fileno(stdout);
}

#endif

/*
 * Whether the process has had one thread only, so far; false where that
 * cannot be known.
 */
inline bool single_threaded() noexcept {
#if KELTO_HAVE_SINGLE_THREADED
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

/*
 * Whether a stream's buffering is still stdio's first choice: nothing has
 * written to it and nobody has set its buffer, so that setvbuf may give
 * it another (the C library allows it only then).  Where that cannot be
 * known, false: the stream is left alone.
 */
inline bool buffer_untouched(FILE *f) noexcept {
#if KELTO_HAVE_STDIO_EXT
    return __fbufsize(f) == 0;
#else
    (void)f;
    return false;
#endif
}

} // namespace kelto::platform

#endif
