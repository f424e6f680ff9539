/*
 * stream.cpp --
 *
 *     The document stream and the procedure stream, and the commands output
 *     and xml_ that choose and leave the document file.
 */

#include "stream.h"

#include <cstdlib>

#include <sys/stat.h>

#include "../init/commands.h"

namespace kelto::stream {

const char kWriteError[] = "error: can not write file";

namespace {

constexpr const char kOpenError[] = "error: can not open file";
constexpr const char kOutputUsage[] = "usage: output  arg1";
constexpr const char kXmlCloseUsage[] = "usage: xml_ ";

/*
 * The file a slot holds, or null for the stdout sentinel.  Process-wide:
 * every interpreter that loads the package shares these two, unlocked.
 */
struct StreamSlot {
    FILE *file = nullptr;
    /*
     * The file's stdio buffer.  Larger than stdio's own (a disk block),
     * so that a document costs one write to the system per 64 KiB; static,
     * so that it outlives the file it serves.
     */
    char buffer[65536];

    /* Flushes and closes the file; true when nothing was lost. */
    bool release() noexcept {
        if (file == nullptr) {
            return true;
        }
        bool ok = fflush(file) == 0 && !ferror(file);
        ok = fclose(file) == 0 && ok;
        file = nullptr;
        return ok;
    }

    /* A file still open when the library goes away is not lost silently. */
    ~StreamSlot() {
        if (!release()) {
            fputs(kWriteError, stderr);
            fputc('\n', stderr);
        }
    }
};

StreamSlot slots[2];

StreamSlot &slot_of(Slot slot) noexcept {
    return slots[static_cast<int>(slot)];
}

} // namespace

FILE *target(Slot slot) noexcept {
    FILE *file = slot_of(slot).file;
    return file != nullptr ? file : stdout;
}

bool holds_file(Slot slot) noexcept { return slot_of(slot).file != nullptr; }

void reset_streams() noexcept {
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

bool is_same_file(FILE *stream, const char *path) noexcept {
    struct stat a, b;
    return stat(path, &a) == 0 && fstat(fileno(stream), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OpenOutcome open_stream(Slot slot, const char *path) noexcept {
    StreamSlot &s = slot_of(slot);
    bool lost = !s.release();
    /*
     * The other stream may write the file that path names: it is flushed
     * and closed before the open empties the file, or its buffered text
     * would land later in the middle of the new one.
     */
    StreamSlot &other = slot_of(slot == Slot::Document ? Slot::Procedure
                                                       : Slot::Document);
    if (other.file != nullptr && is_same_file(other.file, path)) {
        lost = !other.release() || lost;
    }
    s.file = fopen(path, "w+");
    if (s.file != nullptr) {
        setvbuf(s.file, s.buffer, _IOFBF, sizeof s.buffer);
    }
    return {s.file != nullptr, lost};
}

bool close_stream(Slot slot) noexcept {
    StreamSlot &s = slot_of(slot);
    if (s.file == nullptr) {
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
