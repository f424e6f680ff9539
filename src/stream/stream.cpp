/*
 * stream.cpp --
 *
 *     The document stream and the procedure stream, and the commands output
 *     and xml_ that choose and leave the document file.
 */

#include "stream.h"

#include <atomic>
#include <cstdlib>

#include <sys/stat.h>

#include "../init/commands.h"

namespace kelto::stream {

const char kWriteError[] = "error: can not write file";

pthread_mutex_t stream_lock = PTHREAD_MUTEX_INITIALIZER;

std::atomic<FILE *> detail::slot_files[2];

FILE *detail::lock_slot_file(int slot) noexcept {
    pthread_mutex_lock(&stream_lock);
    FILE *file = slot_files[slot].load(std::memory_order_relaxed);
    if (file == nullptr) {
        pthread_mutex_unlock(&stream_lock);
    }
    return file;
}

namespace {

constexpr const char kOpenError[] = "error: can not open file";
constexpr const char kOutputUsage[] = "usage: output  arg1";
constexpr const char kXmlCloseUsage[] = "usage: xml_ ";

/*
 * A slot: its entry of slot_files, process-wide, shared by every
 * interpreter of every thread that loads the package.
 */
struct StreamSlot {
    std::atomic<FILE *> &file;
    /*
     * The file's stdio buffer.  Larger than stdio's own (a disk block),
     * so that a document costs one write to the system per 64 KiB; static,
     * so that it outlives the file it serves.
     */
    char buffer[65536];

    /*
     * Flushes and closes the file but leaves the slot as it is, for a
     * caller that gives the slot its next value at once: a writer that
     * looks without the lock never sees the sentinel in between.  True
     * when nothing was lost.
     */
    bool close_file() noexcept {
        FILE *f = file.load(std::memory_order_relaxed);
        if (f == nullptr) {
            return true;
        }
        bool ok = fflush(f) == 0 && !ferror(f);
        return fclose(f) == 0 && ok;
    }

    /* Flushes and closes the file and puts the sentinel back. */
    bool release() noexcept {
        bool ok = close_file();
        file.store(nullptr, std::memory_order_relaxed);
        return ok;
    }

    /* A file still open when the library goes away is not lost silently. */
    ~StreamSlot() {
        Guard g;
        if (!release()) {
            fputs(kWriteError, stderr);
            fputc('\n', stderr);
        }
    }
};

/* Whether path names the file that stream writes. */
bool is_same_file(FILE *stream, const char *path) noexcept {
    struct stat a, b;
    return stat(path, &a) == 0 && fstat(fileno(stream), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

StreamSlot slots[2] = {{detail::slot_files[0], {}},
                        {detail::slot_files[1], {}}};

StreamSlot &slot_of(Slot slot) noexcept {
    return slots[static_cast<int>(slot)];
}

} // namespace

bool holds_file(Slot slot) noexcept {
    Guard g;
    return slot_of(slot).file.load(std::memory_order_relaxed) != nullptr;
}

bool holds_path(Slot slot, const char *path) noexcept {
    Guard g;
    FILE *file = slot_of(slot).file.load(std::memory_order_relaxed);
    return file != nullptr && is_same_file(file, path);
}

void reset_streams() noexcept {
    Guard g;
    /*
     * Nobody can be told of a loss here (initialisation reports only stub
     * failures), so it goes to stderr like a loss at the end of the process.
     */
    for (StreamSlot &s : slots) {
        if (!s.release()) {
            fputs(kWriteError, stderr);
            fputc('\n', stderr);
        }
    }
}

OpenOutcome open_stream(Slot slot, const char *path) noexcept {
    Guard g;
    StreamSlot &s = slot_of(slot);
    bool lost = !s.close_file();
    /*
     * The other stream may write the file that path names: it is flushed
     * and closed before the open empties the file, or its buffered text
     * would land later in the middle of the new one.
     */
    StreamSlot &other = slot_of(slot == Slot::Document ? Slot::Procedure
                                                       : Slot::Document);
    FILE *theirs = other.file.load(std::memory_order_relaxed);
    if (theirs != nullptr && is_same_file(theirs, path)) {
        lost = !other.release() || lost;
    }
    FILE *f = fopen(path, "w+");
    if (f != nullptr) {
        setvbuf(f, s.buffer, _IOFBF, sizeof s.buffer);
    }
    s.file.store(f, std::memory_order_relaxed);
    return {f != nullptr, lost};
}

bool close_stream(Slot slot) noexcept {
    Guard g;
    StreamSlot &s = slot_of(slot);
    if (s.file.load(std::memory_order_relaxed) == nullptr) {
        return !ferror(stdout);
    }
    return s.release();
}

int write_error(Tcl_Interp *interp) noexcept {
    Tcl_SetResult(interp, const_cast<char *>(kWriteError), TCL_STATIC);
    return TCL_ERROR;
}

void end_process(bool lost) noexcept {
    lost = !close_stream(Slot::Document) || lost;
    lost = !close_stream(Slot::Procedure) || lost;
    lost = fflush(stdout) != 0 || lost;
    if (lost) {
        fputs(kWriteError, stderr);
        fputc('\n', stderr);
    }
    Tcl_Exit(lost ? 1 : 0);
    std::exit(lost ? 1 : 0); /* Tcl_Exit does not return; this says so. */
}

} // namespace kelto::stream

using kelto::stream::Slot;

/*
 * output ?path? --
 *
 *     Opens path as the document file.  Without a path, nothing changes.
 */
KELTO_DEFINE(Output) {
    if (argc > 2) {
        Tcl_SetResult(interp, const_cast<char *>(kelto::stream::kOutputUsage),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    if (argc < 2) {
        return TCL_OK;
    }
    kelto::stream::OpenOutcome o =
        kelto::stream::open_stream(Slot::Document, argv[1]);
    if (!o.opened) {
        Tcl_SetResult(interp, const_cast<char *>(kelto::stream::kOpenError),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    return o.earlier_lost ? kelto::stream::write_error(interp) : TCL_OK;
}

/*
 * xml_ --
 *
 *     Closes the document file; markup goes to standard output again.
 */
KELTO_DEFINE(XmlClose) {
    (void)argv;
    if (argc > 1) {
        Tcl_SetResult(interp,
                      const_cast<char *>(kelto::stream::kXmlCloseUsage),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    return kelto::stream::close_stream(Slot::Document)
               ? TCL_OK
               : kelto::stream::write_error(interp);
}
