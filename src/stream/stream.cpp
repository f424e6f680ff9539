/*
 * stream.cpp --
 *
 *     The document stream and the procedure stream, and the commands output
 *     and xml_ that choose and leave the document file.
 */

#include "stream.h"

#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define KELTO_HAVE_STDIO_EXT 1
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "handler.h"
#include "win_files.h"

namespace kelto::stream {

std::atomic<FILE *> detail::slot_files[2];

namespace {

/*
 * The stream lock, over both slots.  The package may be loaded into
 * interpreters of several threads, which then share the slots (the manual
 * describes what they may rely on), so whoever writes to a slot's file or
 * gives the slot another file holds this lock: a file is never closed
 * while a command of another thread is still writing to it.  A write to
 * the stdout sentinel takes stdout's stdio lock instead (see Writer).
 */
pthread_mutex_t stream_lock = PTHREAD_MUTEX_INITIALIZER;

/* Holds the stream lock for its lifetime. */
class Guard {
  public:
    Guard() noexcept { pthread_mutex_lock(&stream_lock); }
    ~Guard() { pthread_mutex_unlock(&stream_lock); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

/*
 * The stdio buffer of the file in each slot.  Larger than stdio's own (a
 * disk block), so that a document costs one write to the system per
 * 64 KiB; static, so that it outlives the file it serves.
 */
char slot_buffers[2][65536];

std::atomic<FILE *> &file_of(Slot slot) noexcept {
    return detail::slot_files[static_cast<int>(slot)];
}

Slot other_slot(Slot slot) noexcept {
    return slot == Slot::Document ? Slot::Procedure : Slot::Document;
}

/*
 * Flushes and closes the slot's file but leaves the slot as it is, for a
 * caller that gives the slot its next value at once: a writer that looks
 * without the lock never sees the sentinel in between.  True when nothing
 * was lost.
 */
bool close_file(Slot slot) noexcept {
    FILE *f = file_of(slot).load(std::memory_order_relaxed);
    return f == nullptr || finish_file(f);
}

/* Flushes and closes the slot's file and puts the sentinel back. */
bool release(Slot slot) noexcept {
    bool ok = close_file(slot);
    file_of(slot).store(nullptr, std::memory_order_relaxed);
    return ok;
}

/* Whether path names the file that stream writes. */
bool is_same_file(FILE *stream, const char *path) noexcept {
#ifdef _WIN32
    /* No inode there: the volume serial number and file index. */
    return win::same_file(stream, path);
#else
    struct stat a, b;
    return stat(path, &a) == 0 && fstat(fileno(stream), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

/*
 * Puts the sentinel into both slots, their files flushed and closed.  The
 * caller holds the lock.  Nobody can be told of a loss here, so it goes
 * to stderr.
 */
void release_both() noexcept {
    bool ok = release(Slot::Document);
    ok = release(Slot::Procedure) && ok;
    if (!ok) {
        print_error(kWriteError);
    }
}

/*
 * How long the end of the process waits for a lock that another thread
 * holds.  A command holds it for as long as its write takes; a thread
 * blocked writing (to a pipe nobody reads, say) holds it for ever, and
 * the process must end all the same.
 */
constexpr int kExitWaitSeconds = 2;

timespec exit_deadline() noexcept {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += kExitWaitSeconds;
    return t;
}

bool before(const timespec &deadline) noexcept {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec);
}

/* Takes stdout's stdio lock, waiting until deadline at most. */
bool lock_stdout_until(const timespec &deadline) noexcept {
    while (ftrylockfile(stdout) != 0) {
        if (!before(deadline)) {
            return false;
        }
        timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

/*
 * Points the descriptor of a file that another thread is stuck writing
 * at the null device, so that the flush of every stdio stream at exit
 * cannot block on it too.  What it held is lost, and reported so.
 */
void detach(FILE *file) noexcept {
#ifdef _WIN32
    const char *null_device = "NUL";
#else
    const char *null_device = "/dev/null";
#endif
    int null_fd = open(null_device, O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, fileno(file));
        close(null_fd);
    }
}

/* Set once the package's output has been finished for the process. */
std::atomic<bool> finished{false};

/*
 * Flushes and closes both slots' files and flushes stdout, once per
 * process; later calls do nothing.  True when anything written was
 * lost, or could not be finished in time because another thread holds
 * a lock.
 */
bool finish_output() noexcept {
    if (finished.exchange(true)) {
        return false;
    }
    const timespec deadline = exit_deadline();
    bool lost = false;
    if (pthread_mutex_timedlock(&stream_lock, &deadline) == 0) {
        lost = !release(Slot::Document);
        lost = !release(Slot::Procedure) || lost;
        pthread_mutex_unlock(&stream_lock);
    } else {
        lost = true;
        for (std::atomic<FILE *> &slot : detail::slot_files) {
            FILE *f = slot.load(std::memory_order_relaxed);
            if (f != nullptr) {
                detach(f);
            }
        }
    }
    if (lock_stdout_until(deadline)) {
        lost = fflush_unlocked(stdout) != 0 || ferror_unlocked(stdout) ||
               lost;
        funlockfile(stdout);
    } else {
        lost = true;
    }
    return lost;
}

/*
 * Tcl calls its exit handlers before it finalizes its channels, which
 * closes descriptor 1 when stdout is a socket: the package's output is
 * finished here, while it can still reach its files and stdout.  Tcl's
 * own stdout channel is flushed first, so that the two reach stdout in
 * the order they always have at the end of a script (Tcl's channels,
 * then stdio).  An exit handler cannot change the exit status, so after
 * a loss it ends the process itself, with status 1; Tcl_Exit runs the
 * remaining handlers and finalizes as the exit in progress would have.
 */
void exit_handler(ClientData) {
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    if (out != nullptr) {
        Tcl_Flush(out);
    }
    if (finish_output()) {
        print_error(kWriteError);
        Tcl_Exit(1);
    }
}

/*
 * stdout's stdio buffer, as large as a slot file's: writing a document to
 * stdout costs what writing it to a file costs.
 */
char stdout_buffer[65536];

/*
 * Whether stdout's buffering is still stdio's first choice: nothing has
 * written to it and nobody has set its buffer, so that setvbuf may give
 * it another (the C library allows it only then).  Where that cannot be
 * told, stdout is left alone.
 */
bool stdout_untouched() noexcept {
#if KELTO_HAVE_STDIO_EXT
    return __fbufsize(stdout) == 0;
#else
    return false;
#endif
}

void start_once() noexcept {
    /*
     * A terminal keeps its line buffering, so that what a command writes
     * shows when its line ends; a buffer that the host chose, or that
     * output already uses, is kept too.
     */
    flockfile(stdout);
    if (stdout_untouched() && !isatty(fileno(stdout))) {
        setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    }
    funlockfile(stdout);
    Tcl_CreateExitHandler(exit_handler, nullptr);
}

/*
 * Files still open when the library goes away without Tcl_Exit (a host
 * that calls exit itself, or an unload) are flushed and closed, and a
 * loss is not silent.
 */
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        if (finish_output()) {
            print_error(kWriteError);
        }
    }
} release_at_exit;

} // namespace

FILE *detail::lock_slot_file(int slot) noexcept {
    pthread_mutex_lock(&stream_lock);
    FILE *file = slot_files[slot].load(std::memory_order_relaxed);
    if (file == nullptr) {
        pthread_mutex_unlock(&stream_lock);
    }
    return file;
}

void detail::unlock_slots() noexcept { pthread_mutex_unlock(&stream_lock); }

void print_error(const char *message, const char *text) noexcept {
    const char *at = std::strstr(message, "%s");
    if (at == nullptr) {
        std::fputs(message, stderr);
    } else {
        std::fwrite(message, 1, static_cast<std::size_t>(at - message),
                    stderr);
        std::fputs(text, stderr);
        std::fputs(at + 2, stderr);
    }
    std::fputc('\n', stderr);
}

bool finish_file(FILE *file) noexcept {
    bool ok = fflush(file) == 0 && !ferror(file);
    return fclose(file) == 0 && ok;
}

bool holds_file(Slot slot) noexcept {
    Guard g;
    return file_of(slot).load(std::memory_order_relaxed) != nullptr;
}

bool holds_path(Slot slot, const char *path) noexcept {
    Guard g;
    FILE *file = file_of(slot).load(std::memory_order_relaxed);
    return file != nullptr && is_same_file(file, path);
}

void reset_streams() noexcept {
    Guard g;
    /* Initialisation reports only stub failures: a loss goes to stderr. */
    release_both();
}

/*
 * Opens path as fopen's mode "w+" does; with Links::Refuse, not when path
 * is a symbolic link.
 */
static FILE *open_file(const char *path, Links links) noexcept {
#ifdef _WIN32
    if (links == Links::Refuse && win::is_link(path)) {
        return nullptr;
    }
    return win::open_file(path);
#elif defined(O_NOFOLLOW)
    if (links == Links::Refuse) {
        int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            return nullptr;
        }
        FILE *f = fdopen(fd, "w+");
        if (f == nullptr) {
            close(fd);
        }
        return f;
    }
#else
    (void)links;
#endif
    return fopen(path, "w+");
}

OpenOutcome open_stream(Slot slot, const char *path, Links links) noexcept {
    Guard g;
    /*
     * The other stream may write the file that path names: opening it
     * would empty it under that stream, which would go on writing into
     * the new file.  The open is refused, and both streams stay.
     */
    FILE *theirs = file_of(other_slot(slot)).load(std::memory_order_relaxed);
    if (theirs != nullptr && is_same_file(theirs, path)) {
        return {false, false, true};
    }
    bool lost = !close_file(slot);
    FILE *f = open_file(path, links);
    if (f != nullptr) {
        char *buffer = slot_buffers[static_cast<int>(slot)];
        setvbuf(f, buffer, _IOFBF, sizeof slot_buffers[0]);
    }
    file_of(slot).store(f, std::memory_order_relaxed);
    return {f != nullptr, lost, false};
}

bool flush_stdout() noexcept {
    flockfile(stdout);
    bool ok = fflush_unlocked(stdout) == 0 && !ferror_unlocked(stdout);
    funlockfile(stdout);
    return ok;
}

bool close_stream(Slot slot) noexcept {
    Guard g;
    if (file_of(slot).load(std::memory_order_relaxed) == nullptr) {
        return flush_stdout();
    }
    return release(slot);
}

void start_process() noexcept {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, start_once);
}

void end_process(bool lost) noexcept {
    lost = finish_output() || lost;
    if (lost) {
        print_error(kWriteError);
    }
    Tcl_Exit(lost ? 1 : 0);
    std::exit(lost ? 1 : 0); /* Tcl_Exit does not return; this says so. */
}

} // namespace kelto::stream

using kelto::stream::fail;
using kelto::stream::Slot;

/*
 * output ?path? --
 *
 *     Opens path as the document file.  Without a path, nothing changes.
 */
KELTO_HANDLER(Output, "output") {
    if (argc > 2) {
        return fail(interp, kelto::stream::kOutputUsage);
    }
    if (argc < 2) {
        return TCL_OK;
    }
    kelto::stream::OpenOutcome o =
        kelto::stream::open_stream(Slot::Document, argv[1]);
    if (o.held) {
        return fail(interp, kelto::stream::kHeldError);
    }
    if (!o.opened) {
        return fail(interp, kelto::stream::kOpenError);
    }
    return o.earlier_lost ? kelto::stream::write_error(interp) : TCL_OK;
}

/*
 * xml_ --
 *
 *     Closes the document file; markup goes to standard output again.
 */
KELTO_HANDLER(XmlClose, "xml_") {
    if (argc > 1) {
        return fail(interp, kelto::stream::kXmlCloseUsage);
    }
    return kelto::stream::close_stream(Slot::Document)
               ? TCL_OK
               : kelto::stream::write_error(interp);
}
