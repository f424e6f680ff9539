/*
 * stdio_lock.h --
 *
 *     The stdio locking calls that the writer uses, under the names the C
 *     library of each platform gives them.  POSIX names them flockfile,
 *     funlockfile and the *_unlocked family; the Windows C runtime names
 *     them _lock_file, _unlock_file and the *_nolock family.  On POSIX
 *     nothing is declared here.
 */

#ifndef KELTO_STREAM_STDIO_LOCK_H
#define KELTO_STREAM_STDIO_LOCK_H

#include <cstddef>
#include <cstdio>

#ifdef _WIN32

namespace kelto::stream {

inline void flockfile(FILE *f) noexcept { _lock_file(f); }
inline void funlockfile(FILE *f) noexcept { _unlock_file(f); }

inline std::size_t fwrite_unlocked(const void *data, std::size_t size,
                                   std::size_t count, FILE *f) noexcept {
#if defined(_UCRT) || __MSVCRT_VERSION__ >= 0x800
    return _fwrite_nolock(data, size, count, f);
#else
    /*
     * The system's msvcrt.dll has no _fwrite_nolock: fwrite takes the
     * file's lock again, which the caller already holds (it is recursive).
     */
    return std::fwrite(data, size, count, f);
#endif
}

inline int putc_unlocked(int c, FILE *f) noexcept { return _putc_nolock(c, f); }

inline int fflush_unlocked(FILE *f) noexcept {
#if defined(_UCRT) || __MSVCRT_VERSION__ >= 0x800
    return _fflush_nolock(f);
#else
    return std::fflush(f); /* takes the caller's lock again, as above */
#endif
}

/*
 * The runtime has no way to try a file's lock without waiting for it:
 * this one waits, so a deadline on it does not hold on Windows.
 */
inline int ftrylockfile(FILE *f) noexcept {
    _lock_file(f);
    return 0;
}

/* The runtime's ferror reads the error flag and takes no lock. */
inline int ferror_unlocked(FILE *f) noexcept { return std::ferror(f); }

} // namespace kelto::stream

#endif

#endif
