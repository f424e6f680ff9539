/*
 * stream.cpp --
 *
 *     The document stream and the procedure stream, and the commands output
 *     and xml_ that choose and leave the document file.
 */

#include "stream.h"

#include <cstdlib>

#include <pthread.h>
#include <sys/stat.h>

#include "handler.h"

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
    struct stat a, b;
    return stat(path, &a) == 0 && fstat(fileno(stream), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
 * Files still open when the library goes away (the end of the process, or
 * an unload) are flushed and closed, and a loss is not silent.
 */
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        Guard g;
        release_both();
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

OpenOutcome open_stream(Slot slot, const char *path) noexcept {
    Guard g;
    bool lost = !close_file(slot);
    /*
     * The other stream may write the file that path names: it is flushed
     * and closed before the open empties the file, or its buffered text
     * would land later in the middle of the new one.
     */
    FILE *theirs = file_of(other_slot(slot)).load(std::memory_order_relaxed);
    if (theirs != nullptr && is_same_file(theirs, path)) {
        lost = !release(other_slot(slot)) || lost;
    }
    FILE *f = fopen(path, "w+");
    if (f != nullptr) {
        char *buffer = slot_buffers[static_cast<int>(slot)];
        setvbuf(f, buffer, _IOFBF, sizeof slot_buffers[0]);
    }
    file_of(slot).store(f, std::memory_order_relaxed);
    return {f != nullptr, lost};
}

bool close_stream(Slot slot) noexcept {
    Guard g;
    if (file_of(slot).load(std::memory_order_relaxed) == nullptr) {
        return !ferror(stdout);
    }
    return release(slot);
}

void end_process(bool lost) noexcept {
    lost = !close_stream(Slot::Document) || lost;
    lost = !close_stream(Slot::Procedure) || lost;
    lost = fflush(stdout) != 0 || lost;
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
