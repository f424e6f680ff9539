/*
 * iofault.c --
 *
 *     An I/O fault injector for the tests, preloaded into a child tclsh
 *     (LD_PRELOAD): it makes the Nth system call of one kind fail, so that
 *     a sweep over every N shows what the package does with a failure at
 *     each point of its work.  The kinds:
 *
 *         open    open, openat, creat
 *         write   write, writev, pwrite64
 *         sync    fsync, fdatasync
 *         close   close
 *         rename  rename, renameat, renameat2
 *
 *     Interposing the C library's functions would miss the calls that
 *     matter most: stdio writes and closes through the library's own
 *     internal calls (the write under fflush, the close under fclose),
 *     which no preloaded symbol sees.  So the injector works one level
 *     down: its constructor installs a seccomp filter that traps those
 *     system calls wherever they come from, and a SIGSYS handler that
 *     counts each one, fails the chosen one and makes every other itself
 *     (marked by a sixth argument that the filter lets through).
 *
 *     Only the package's files count: a path inside KELTO_FAULT_DIR (or a
 *     relative one), the descriptors opened on such paths, and standard
 *     output when KELTO_FAULT_STDOUT is 1.  Tcl's own files (its library,
 *     encodings, the script) and standard error never count.
 *
 *     Environment:
 *         KELTO_FAULT_DIR     the case's directory, absolute; without it
 *                             the injector does nothing
 *         KELTO_FAULT_STDOUT  1: writes and syncs of descriptor 1 count
 *         KELTO_FAULT_CALL    the kind to fail (none: count only)
 *         KELTO_FAULT_N       which call of that kind fails, from 1
 *         KELTO_FAULT_ERRNO   ENOSPC, EIO or EINTR (default EIO)
 *         KELTO_FAULT_LOG     a file that gets one line per counted call:
 *                             "kind n what", what the path or the file's
 *                             name; the failed call's line ends in its
 *                             errno name
 *
 *     The failed call also writes "iofault: kind n what errno" and a line
 *     end to standard error, at the moment it fails, so that a child's
 *     own lines on standard error show which command met it.  A process
 *     under the filter must not execute another program: that one would
 *     inherit the filter but not the handler.
 *
 *     Linux on x86-64 and AArch64.
 */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#define ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define ARCH AUDIT_ARCH_AARCH64
#else
#error "iofault: x86-64 and AArch64 only"
#endif

/* The sixth argument that marks the handler's own calls. */
#define MARK 0x4b454c544f464c54UL

static long marked_call(long nr, long a0, long a1, long a2, long a3,
                        long a4) {
    long ret;
#if defined(__x86_64__)
    register long r10 __asm__("r10") = a3;
    register long r8 __asm__("r8") = a4;
    register long r9 __asm__("r9") = (long)MARK;
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(nr), "D"(a0), "S"(a1), "d"(a2), "r"(r10),
                       "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
#else
    register long x8 __asm__("x8") = nr;
    register long x0 __asm__("x0") = a0;
    register long x1 __asm__("x1") = a1;
    register long x2 __asm__("x2") = a2;
    register long x3 __asm__("x3") = a3;
    register long x4 __asm__("x4") = a4;
    register long x5 __asm__("x5") = (long)MARK;
    __asm__ volatile("svc #0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                     : "memory");
    ret = x0;
#endif
    return ret;
}

enum kind { OPEN, WRITE, SYNC, CLOSE, RENAME, KINDS };
static const char *const kind_names[KINDS] = {"open", "write", "sync",
                                              "close", "rename"};

static int target = -1;     /* the kind to fail, or -1 */
static long target_n;       /* which call of it */
static int fault_errno = EIO;
static long counts[KINDS];
static char dir[4096];
static size_t dir_length;
static int count_stdout;
static int log_fd = -1;

/* The descriptors opened on the case's paths, with their file's name. */
#define MAX_FD 1024
static char fd_names[MAX_FD][64];
static unsigned char tracked[MAX_FD];

/* One handler at a time: the counts and the table are shared. */
static volatile int busy;

static void put(int fd, const char *text) {
    marked_call(SYS_write, fd, (long)text, (long)strlen(text), 0, 0);
}

static void put_number(int fd, long n) {
    char digits[24];
    int i = (int)sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0 && i > 0);
    put(fd, digits + i);
}

static const char *errno_name(int e) {
    return e == ENOSPC ? "ENOSPC" : e == EINTR ? "EINTR" : "EIO";
}

static int is_tracked(long fd) {
    return (fd >= 0 && fd < MAX_FD && tracked[fd]) ||
           (fd == 1 && count_stdout);
}

static const char *fd_name(long fd) {
    return fd >= 0 && fd < MAX_FD && tracked[fd] ? fd_names[fd] : "stdout";
}

/* Whether the path names a file of the case: relative, or in its folder. */
static int in_case(long dirfd, const char *path) {
    if (path == NULL) {
        return 0;
    }
    if (path[0] != '/') {
        return dirfd == AT_FDCWD || is_tracked(dirfd);
    }
    return strncmp(path, dir, dir_length) == 0 &&
           (path[dir_length] == '/' || path[dir_length] == '\0');
}

/* The last component of path, for the log. */
static const char *tail(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != NULL && slash[1] != '\0' ? slash + 1 : path;
}

/*
 * Counts a call of kind k on what; true when it is the one to fail, which
 * is then announced on standard error.
 */
static int counted(int k, const char *what) {
    long n = ++counts[k];
    int fail = k == target && n == target_n;
    if (log_fd >= 0) {
        put(log_fd, kind_names[k]);
        put(log_fd, " ");
        put_number(log_fd, n);
        put(log_fd, " ");
        put(log_fd, what);
        if (fail) {
            put(log_fd, " ");
            put(log_fd, errno_name(fault_errno));
        }
        put(log_fd, "\n");
    }
    if (fail) {
        put(2, "iofault: ");
        put(2, kind_names[k]);
        put(2, " ");
        put_number(2, n);
        put(2, " ");
        put(2, what);
        put(2, " ");
        put(2, errno_name(fault_errno));
        put(2, "\n");
    }
    return fail;
}

static void track(long fd, const char *path) {
    if (fd >= 0 && fd < MAX_FD) {
        tracked[fd] = 1;
        strncpy(fd_names[fd], tail(path), sizeof fd_names[fd] - 1);
        fd_names[fd][sizeof fd_names[fd] - 1] = '\0';
    }
}

static void untrack(long fd) {
    if (fd >= 0 && fd < MAX_FD) {
        tracked[fd] = 0;
    }
}

/*
 * The result of the trapped call nr with arguments a.  A descriptor is an
 * int: only the lower half of its register counts.
 */
static long handle(long nr, const long a[6]) {
    const long fd0 = (int)a[0];
    long dirfd = AT_FDCWD;
    const char *path = NULL;
    switch (nr) {
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
    case SYS_openat: {
        path = (const char *)(nr == SYS_openat ? a[1] : a[0]);
        dirfd = nr == SYS_openat ? (int)a[0] : AT_FDCWD;
        if (in_case(dirfd, path)) {
            if (counted(OPEN, tail(path))) {
                return -fault_errno;
            }
            long fd = marked_call(nr, a[0], a[1], a[2], a[3], a[4]);
            if (fd >= 0) {
                track(fd, path);
            }
            return fd;
        }
        long fd = marked_call(nr, a[0], a[1], a[2], a[3], a[4]);
        untrack(fd);
        return fd;
    }
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
        if (is_tracked(fd0) && counted(WRITE, fd_name(fd0))) {
            return -fault_errno;
        }
        break;
    case SYS_fsync:
    case SYS_fdatasync:
        if (is_tracked(fd0) && counted(SYNC, fd_name(fd0))) {
            return -fault_errno;
        }
        break;
    case SYS_close:
        if (fd0 >= 0 && fd0 < MAX_FD && tracked[fd0]) {
            /* Closed whatever it reports, as Linux does. */
            int fail = counted(CLOSE, fd_name(fd0));
            long ret = marked_call(nr, a[0], 0, 0, 0, 0);
            untrack(fd0);
            return fail ? -fault_errno : ret;
        }
        break;
#ifdef SYS_rename
    case SYS_rename:
        if ((in_case(AT_FDCWD, (const char *)a[0]) ||
             in_case(AT_FDCWD, (const char *)a[1])) &&
            counted(RENAME, tail((const char *)a[1]))) {
            return -fault_errno;
        }
        break;
#endif
    case SYS_renameat:
#ifdef SYS_renameat2
    case SYS_renameat2:
#endif
        if ((in_case((int)a[0], (const char *)a[1]) ||
             in_case((int)a[2], (const char *)a[3])) &&
            counted(RENAME, tail((const char *)a[3]))) {
            return -fault_errno;
        }
        break;
    default:
        break;
    }
    return marked_call(nr, a[0], a[1], a[2], a[3], a[4]);
}

static void on_sigsys(int sig, siginfo_t *info, void *context) {
    (void)sig;
    ucontext_t *uc = (ucontext_t *)context;
    const int saved = errno;
    long a[6];
#if defined(__x86_64__)
    greg_t *r = uc->uc_mcontext.gregs;
    a[0] = r[REG_RDI];
    a[1] = r[REG_RSI];
    a[2] = r[REG_RDX];
    a[3] = r[REG_R10];
    a[4] = r[REG_R8];
    a[5] = r[REG_R9];
#else
    for (int i = 0; i < 6; ++i) {
        a[i] = (long)uc->uc_mcontext.regs[i];
    }
#endif
    while (__atomic_test_and_set(&busy, __ATOMIC_ACQUIRE)) {
    }
    long ret = handle(info->si_syscall, a);
    __atomic_clear(&busy, __ATOMIC_RELEASE);
#if defined(__x86_64__)
    r[REG_RAX] = ret;
#else
    uc->uc_mcontext.regs[0] = (unsigned long long)ret;
#endif
    errno = saved;
}

/* The filter: the calls above trap unless their sixth argument is MARK. */
static int install_filter(void) {
    static const int traps[] = {
#ifdef SYS_open
        SYS_open,
#endif
#ifdef SYS_creat
        SYS_creat,
#endif
#ifdef SYS_rename
        SYS_rename,
#endif
#ifdef SYS_renameat2
        SYS_renameat2,
#endif
        SYS_openat,    SYS_write, SYS_writev, SYS_pwrite64, SYS_fsync,
        SYS_fdatasync, SYS_close, SYS_renameat,
    };
    enum { N = sizeof traps / sizeof traps[0] };
    struct sock_filter code[N + 12];
    int i = 0;
    code[i++] = (struct sock_filter)BPF_STMT(
        BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    code[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH,
                                             1, 0);
    code[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                             SECCOMP_RET_ALLOW);
    code[i++] = (struct sock_filter)BPF_STMT(
        BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    for (int t = 0; t < N; ++t) {
        /* A match jumps to the mark test after the other comparisons. */
        code[i] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                               (unsigned)traps[t],
                                               (unsigned char)(N - t), 0);
        ++i;
    }
    code[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                             SECCOMP_RET_ALLOW);
    code[i++] = (struct sock_filter)BPF_STMT(
        BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[5]));
    code[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                             (unsigned)(MARK & 0xffffffffu),
                                             0, 3);
    code[i++] = (struct sock_filter)BPF_STMT(
        BPF_LD | BPF_W | BPF_ABS,
        offsetof(struct seccomp_data, args[5]) + 4);
    code[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                             (unsigned)(MARK >> 32), 0, 1);
    code[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                             SECCOMP_RET_ALLOW);
    code[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                             SECCOMP_RET_TRAP);
    struct sock_fprog program = {(unsigned short)i, code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

__attribute__((constructor)) static void start(void) {
    const char *d = getenv("KELTO_FAULT_DIR");
    if (d == NULL || d[0] != '/' || strlen(d) >= sizeof dir) {
        return;
    }
    strcpy(dir, d);
    dir_length = strlen(dir);
    while (dir_length > 1 && dir[dir_length - 1] == '/') {
        dir[--dir_length] = '\0';
    }
    const char *s = getenv("KELTO_FAULT_STDOUT");
    count_stdout = s != NULL && strcmp(s, "1") == 0;
    const char *call = getenv("KELTO_FAULT_CALL");
    for (int k = 0; call != NULL && k < KINDS; ++k) {
        if (strcmp(call, kind_names[k]) == 0) {
            target = k;
        }
    }
    const char *n = getenv("KELTO_FAULT_N");
    target_n = n != NULL ? atol(n) : 0;
    const char *e = getenv("KELTO_FAULT_ERRNO");
    if (e != NULL) {
        fault_errno = strcmp(e, "ENOSPC") == 0  ? ENOSPC
                      : strcmp(e, "EINTR") == 0 ? EINTR
                                                : EIO;
    }
    const char *log = getenv("KELTO_FAULT_LOG");
    if (log != NULL) {
        log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_sigsys;
    action.sa_flags = SA_SIGINFO;
    /* No other handler may run, and make a call, while this one counts. */
    sigfillset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, NULL) != 0 || install_filter() != 0) {
        put(2, "iofault: the filter could not be installed\n");
        _exit(125);
    }
}
