/*
 * stream.h --
 *
 *     The output streams, the document stream and the procedure stream,
 *     and what the other subsystems may do with them.  A stream holds a
 *     file that the package opened, or standard output (the sentinel,
 *     never closed).  There are two kinds of them:
 *
 *     - the process-wide pair, shared by every interpreter that has no
 *       streams of its own.  Writes go straight to C stdio; the package
 *       keeps no buffer of its own and never flushes after a command;
 *     - the streams of one interpreter (own.h), which it gets from
 *       kelto::channel, kelto::capture or a stdout channel that is not
 *       the process's (Kelto_Init).  Their standard output is a Tcl
 *       channel or a capture's text.
 *
 *     Every operation takes the interpreter and acts on its streams: its
 *     own when it has them, else the shared ones.  While no interpreter of
 *     the process has streams of its own, that costs a writer one load.
 */

#ifndef KELTO_STREAM_STREAM_H
#define KELTO_STREAM_STREAM_H

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/pieces.h"
#include "../base/text.h"
#include "../platform/files.h"
#include "../platform/stdio.h"
#include "beside.h"

namespace kelto::stream {

using base::Piece;
using platform::Links;

enum class Slot { Document, Procedure };

/*
 * What a flush or close lost, if anything: the system's reason (an errno
 * value, 0 when none is known) and the file (empty for standard output).
 */
struct Loss {
    bool lost = false;
    int error = 0;
    std::string path;
    /* The channel's name when the loss was on a channel (path empty). */
    std::string channel;

    explicit operator bool() const noexcept { return lost; }
    /* Keeps the first loss. */
    void add(Loss other) noexcept {
        if (!lost && other.lost) {
            *this = std::move(other);
        }
    }
};

/* TCL_ERROR with kWriteError for the loss, its reason and its file. */
int report(Tcl_Interp *interp, const Loss &loss) noexcept;

/* Whether the slot holds a file rather than the stdout sentinel. */
bool holds_file(Tcl_Interp *interp, Slot slot) noexcept;

/*
 * Puts the sentinel into both shared slots.  A file that a slot held is
 * flushed and closed first, so that nothing written to it is lost or
 * written late.  The streams of an interpreter of its own stay.
 */
void reset_streams() noexcept;

/* Whether the slot holds a file and path names that file. */
bool holds_path(Tcl_Interp *interp, Slot slot, const char *path) noexcept;

struct OpenOutcome {
    bool opened;  /* the slot now holds the new file */
    bool held;    /* refused: the other slot holds that file */
    int error;    /* why the file did not open (errno) */
    Loss earlier; /* what the file held before lost in its flush or close */
};

/*
 * Flushes and closes the file the slot holds, then opens path with mode
 * "w+"; on failure the slot holds the sentinel.  When the other slot
 * holds the file that path names, nothing changes and held is set:
 * opening it would empty what the other stream wrote.  With
 * Links::Refuse a path that is a symbolic link does not open.
 */
OpenOutcome open_stream(Tcl_Interp *interp, Slot slot, const char *path,
                        Links links = Links::Follow) noexcept;

/*
 * Opens a new temporary file of the kind beside staged.final for the
 * slot, as open_stream opens a file, and keeps staged with it: the slot
 * writes that file until commit_staged puts it in place.  A slot whose
 * file is given up before (by open_stream, open_staged, close_stream, the
 * loading of the package into another interpreter, the deletion of the
 * interpreter, the end of the process) removes it, and the final path
 * stays as it was.  Refused (held) when the other slot holds the file at
 * the final path; with Links::Refuse a final path that is a symbolic
 * link does not open (ELOOP).  A file opened by open_stream is refused
 * the other way round: held when its path names the final path of the
 * other slot's staged file.
 */
OpenOutcome open_staged(Tcl_Interp *interp, Slot slot, Staged staged,
                        const TempKind &kind, Links links) noexcept;

/* What commit_staged did. */
struct Commit {
    bool held = false; /* the slot held a staged file */
    Loss loss;         /* why it is not in place, when it is not */
    Staged staged;     /* what its opener kept with it */
};

/*
 * Puts the slot's staged file in place (beside.h: commit) and the
 * sentinel back.  A file that lost data, or that cannot be put in place,
 * is removed instead, and the loss says why.  A slot that holds no
 * staged file is left alone, and held is false.
 */
Commit commit_staged(Tcl_Interp *interp, Slot slot) noexcept;

/*
 * Flushes and closes the file the slot holds and puts the sentinel back;
 * a slot on the sentinel flushes standard output.  Returns what was lost.
 * A staged file is given up.
 */
Loss close_stream(Tcl_Interp *interp, Slot slot) noexcept;

/* Flushes standard output; returns what was lost. */
Loss flush_stdout(Tcl_Interp *interp) noexcept;

/*
 * Flushes and closes a file of the package's own; 0 when everything
 * written to it reached it, else the system's reason (EIO when none).
 */
int finish_file(FILE *file) noexcept;

/*
 * Sets up what the package needs of the process, once, whichever
 * interpreter or thread loads it first: a larger stdio buffer for stdout
 * when it is not a terminal, and the exit handler that flushes the
 * package's output before Tcl finalizes its channels.
 */
void start_process() noexcept;

/*
 * Ends the process through Tcl_Exit, so that Tcl's channels are flushed
 * as well as stdio.  Both slots are flushed and closed and stdout is
 * flushed first; when that loses anything, or lost is set, kWriteError
 * goes to stderr and the status becomes 1.
 */
[[noreturn]] void end_process(bool lost) noexcept;

/*
 * Ends the script as html_ and HTML_ do.  With the shared streams that is
 * end_process.  An interpreter with streams of its own may be one of many
 * in a server, which must not end with half a page written: its files
 * are flushed and closed and its channel flushed, and then the host ends
 * the page its way: Rivet's ::rivet::abort_page where the interpreter has
 * it, else the interpreter's own exit command with the status (1 when
 * lost is set or anything was lost).  Returns what that command returned,
 * should it return.
 */
int end_script(Tcl_Interp *interp, bool lost) noexcept;

/*
 * Creates kelto::channel and kelto::capture, the object commands that
 * give an interpreter streams of its own, in the ::kelto namespace.
 */
void create_commands(Tcl_Interp *interp) noexcept;

/*
 * Binds an interpreter whose stdout channel is not C's standard output
 * (Rivet's request channel, Tk's console, a reflected channel) to that
 * channel, as kelto::channel stdout would: C's standard output would lose
 * everything there.  An interpreter without a stdout channel keeps C's.
 */
void bind_at_load(Tcl_Interp *interp) noexcept;

namespace detail {

/*
 * The slots: the file each holds, or null for the stdout sentinel, or a
 * stream that refuses every write (while the slot changes file, and once
 * the end of the process has begun), indexed by Slot.  Process-wide,
 * shared by every interpreter of every thread that loads the package;
 * changed only under the stream lock (stream.cpp), but for the end of a
 * process whose lock another thread holds for good.  Visible here so
 * that a writer sees without a call whether a slot is on the sentinel.
 */
extern std::atomic<FILE *> slot_files[2];

/*
 * Set once the end of the process has begun: from then on both slots
 * hold the refusing stream for good, and a writer of another thread
 * refuses at once, without a lock, so that the end gets the locks it
 * waits for whatever other threads keep writing.
 */
extern std::atomic<bool> ending;

/*
 * What a slot holds where it may not be written: a stream that refuses
 * every write (platform::refusing_stream), so that a command that writes
 * to it fails with kWriteError and writes nothing.  A slot holds it while
 * it changes from one file to the next, which a writer that looks without
 * the lock then waits out (see Writer), and for good once the end of the
 * process has begun: a command of another thread that writes on then
 * reaches neither a file that was closed under it nor standard output in
 * its place, and learns that its text was not written.  Made once, when
 * the process starts.  Seen under the lock, it means the end.
 */
extern FILE *refusing;

/* The slot of a Writer that refused at once, the end having begun. */
constexpr int kRefused = -2;

/*
 * Takes the stream lock and returns the slot's file; or, when the slot
 * is on the sentinel after all, gives the lock back and returns null.
 */
FILE *lock_slot_file(int slot) noexcept;

/* Gives back the stream lock that lock_slot_file took. */
void unlock_slots() noexcept;

/*
 * TCL_ERROR with kWriteError for a stream found in error after a write:
 * the slot's file, or standard output for -1, or the end of the process
 * for kRefused.  The reason is the one first seen on that stream.
 */
int failed_write(Tcl_Interp *interp, int slot) noexcept;

/* The loss of a stream found in error, as failed_write reports it. */
Loss lost_write(int slot) noexcept;

/*
 * The number of interpreters of the process that have streams of their
 * own.  While it is 0 every writer takes the shared streams at once.
 */
extern std::atomic<int> own_interps;

/* One slot of an interpreter's own streams (own.h). */
struct Target;

/* The slot of the interpreter's own streams; null when it has none. */
Target *own_target(Tcl_Interp *interp, Slot slot) noexcept;

/* What a writer on an interpreter's own streams keeps for one command. */
struct OwnWrite {
    Target *target;
    int error;         /* 0, the errno of a loss, or kCaptureFull */
    bool pending;      /* text holds what is still to go to a channel */
    Tcl_DString text;  /* a channel's text, written at the end at once */
};

/* error of an OwnWrite whose capture cannot hold more. */
constexpr int kCaptureFull = -1;

/*
 * Writes text, or keeps it for a channel until the command's end.  A file
 * gets it as Writer::put writes it (plain: known to be plain text).
 */
void own_put(OwnWrite &w, const char *text, std::size_t length,
             bool plain) noexcept;

/*
 * Writes the whole text of a command, which is never kept: a channel
 * gets it in one call.
 */
void own_put_all(OwnWrite &w, const char *text, std::size_t length,
                 bool plain) noexcept;

/*
 * Writes text that is not plain to a file of stdio, as text.h says it
 * leaves the package; the caller holds what the file's writes need.
 */
void put_utf8(FILE *file, const char *text, std::size_t length) noexcept;

/* Writes text to a file of stdio: as it is when it is plain. */
inline void put_text(FILE *file, const char *text, std::size_t length,
                     bool plain) noexcept {
    if (plain || base::text::is_plain(text, length)) {
        platform::write_unlocked(text, length, file);
    } else {
        put_utf8(file, text, length);
    }
}

/* Sends what is kept; TCL_OK, or TCL_ERROR with the loss reported. */
int own_status(Tcl_Interp *interp, OwnWrite &w) noexcept;

/* Sends what is kept; what was lost. */
Loss own_loss(OwnWrite &w) noexcept;

/* Sends what is still kept at the end of a writer, and frees it. */
void own_end(OwnWrite &w) noexcept;

} // namespace detail

/*
 * Holds what the writes of one command to a slot need, so that a
 * command's output is contiguous and each piece costs no locking: for a
 * shared slot's file, the stream lock, which also keeps the file open
 * until the command is done; for the stdout sentinel, stdout's stdio
 * lock, since stdout is never closed and may have other writers in the
 * process.  An interpreter's own streams are used by its thread alone
 * and take no lock: their writes go through detail::own_put.
 *
 * A file or standard output gets the bytes that text.h says a text
 * leaves as: a text that is known to be plain (plain set) is written as
 * it is, any other is looked at first.  A channel gets the text as Tcl
 * holds it (Tcl_WriteChars writes it out in the channel's encoding), and
 * so does a capture (its result is a Tcl string).
 */
class Writer {
  public:
    Writer(Tcl_Interp *interp, Slot slot) noexcept {
        if (__builtin_expect(
                detail::own_interps.load(std::memory_order_relaxed) != 0,
                0)) {
            if (detail::Target *t = detail::own_target(interp, slot)) {
                held_ = Held::Own;
                own_.target = t;
                own_.error = 0;
                own_.pending = false;
                return;
            }
        }
        begin(slot);
    }
    /* A file of the caller's own, outside the slots: its stdio lock only. */
    explicit Writer(FILE *file) noexcept
        : file_(file), held_(Held::Stdio), slot_(-1) {
        platform::lock(file_);
    }
    ~Writer() {
        if (held_ == Held::Streams) {
            detail::unlock_slots();
        } else if (held_ == Held::Stdio) {
            platform::unlock(file_);
        } else if (held_ == Held::Own) {
            detail::own_end(own_);
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void put(const char *text, std::size_t length,
             bool plain = false) noexcept {
        if (__builtin_expect(held_ == Held::Own, 0)) {
            detail::own_put(own_, text, length, plain);
        } else {
            detail::put_text(file_, text, length, plain);
        }
    }
    void put(const char *text) noexcept { put(text, std::strlen(text)); }
    /* c is ASCII. */
    void put(char c) noexcept {
        if (__builtin_expect(held_ == Held::Own, 0)) {
            detail::own_put(own_, &c, 1, true);
        } else {
            platform::put_unlocked(c, file_);
        }
    }

    /*
     * The whole of what the command writes, in one piece: the same as
     * put, but a channel gets it in one call, without a copy.
     */
    void put_all(const char *text, std::size_t length, bool plain) noexcept {
        if (__builtin_expect(held_ == Held::Own, 0)) {
            detail::own_put_all(own_, text, length, plain);
        } else {
            detail::put_text(file_, text, length, plain);
        }
    }

    /* TCL_OK, or TCL_ERROR with kWriteError when the stream is in error. */
    int status(Tcl_Interp *interp) noexcept {
        if (__builtin_expect(held_ == Held::Own, 0)) {
            return detail::own_status(interp, own_);
        }
        return platform::error_unlocked(file_)
                   ? detail::failed_write(interp, slot_)
                   : TCL_OK;
    }

    /* What the stream has lost, for a caller that reports it later. */
    Loss loss() noexcept {
        if (__builtin_expect(held_ == Held::Own, 0)) {
            return detail::own_loss(own_);
        }
        return platform::error_unlocked(file_) ? detail::lost_write(slot_)
                                               : Loss();
    }

  private:
    enum class Held { Nothing, Streams, Stdio, Own };

    /*
     * Takes the lock that writing to the shared slot needs (see above)
     * and picks the stream to write.  While the process has a single
     * thread nobody else can touch a slot, so no lock is needed at all
     * (stdio skips its own then too); that keeps a command's cost at one
     * write.
     */
    void begin(Slot slot) noexcept {
        int i = static_cast<int>(slot);
        FILE *file = detail::slot_files[i].load(std::memory_order_relaxed);
        if (platform::single_threaded()) {
            file_ = file != nullptr ? file : stdout;
            held_ = Held::Nothing;
            slot_ = file != nullptr ? i : -1;
        } else {
            begin_shared(i, file);
        }
    }

    /*
     * The same with other threads about.  Once the end of the process
     * has begun, nothing is taken and the command refuses.  A slot on the
     * sentinel is looked at again once stdout's lock is held: the end may
     * have begun meanwhile, which flushed stdout for the last time, and
     * the slot then refuses instead.  A slot that is not on the sentinel
     * is read under the stream lock.
     */
    void begin_shared(int i, FILE *file) noexcept {
        for (;;) {
            if (detail::ending.load(std::memory_order_relaxed) &&
                detail::refusing != nullptr) {
                file_ = detail::refusing;
                held_ = Held::Nothing;
                slot_ = detail::kRefused;
                return;
            }
            if (file != nullptr &&
                (file = detail::lock_slot_file(i)) != nullptr) {
                file_ = file;
                held_ = Held::Streams;
                slot_ = i;
                return;
            }
            platform::lock(stdout);
            file = detail::slot_files[i].load(std::memory_order_acquire);
            if (file == nullptr) {
                file_ = stdout;
                held_ = Held::Stdio;
                slot_ = -1;
                return;
            }
            platform::unlock(stdout);
        }
    }

    FILE *file_;
    Held held_;
    int slot_; /* the shared slot whose file file_ is, -1, or kRefused */
    union {
        detail::OwnWrite own_; /* with Held::Own */
    };
};

template <std::size_t N>
inline void put_piece(Writer &w, const char (&text)[N]) noexcept {
    if constexpr (N > 1) {
        w.put(text, N - 1, true);
    }
}
inline void put_piece(Writer &w, const Piece &p) noexcept {
    if (p.length != 0) {
        w.put(p.text, p.length, p.plain);
    }
}

/* Longest text that write_pieces gathers on the stack. */
constexpr std::size_t kGatherLimit = 512;

/*
 * Writes the pieces to the slot's stream and returns the command's status
 * (TCL_OK, or TCL_ERROR with kWriteError when the stream is in error).  A
 * short text is gathered and handed to stdio in one call, which costs far
 * less than one call per piece; a long one goes piece by piece, all under
 * the one lock that the Writer holds (a channel gets it whole all the
 * same, see Writer::put).
 */
template <typename... P>
int write_pieces(Tcl_Interp *interp, Slot slot, const P &...pieces) noexcept {
    const std::size_t total = (base::piece_length(pieces) + ...);
    Writer w(interp, slot);
    if (total <= kGatherLimit) {
        char buffer[kGatherLimit];
        char *out = buffer;
        ((out = base::copy_piece(out, pieces)), ...);
        w.put_all(buffer, total, (base::piece_plain(pieces) && ...));
    } else {
        (put_piece(w, pieces), ...);
    }
    return w.status(interp);
}

/*
 * For a command whose output is made as it is written, too long to
 * gather first: calls write with a Writer on the slot's stream, so that
 * everything it puts goes out under the one lock the Writer holds, and
 * returns the command's status as write_pieces does.
 */
template <typename F>
int write_with(Tcl_Interp *interp, Slot slot, F &&write) noexcept {
    Writer w(interp, slot);
    write(w);
    return w.status(interp);
}

/*
 * Writes the one argument of a command between two fixed texts to the
 * document stream; a command called without it writes nothing.  The
 * argument count has been checked against the command's limit.
 */
template <std::size_t B, std::size_t A>
inline int write_between(Tcl_Interp *interp, int argc, const char *argv[],
                         const char (&before)[B],
                         const char (&after)[A]) noexcept {
    if (argc < 2) {
        return TCL_OK;
    }
    return write_pieces(interp, Slot::Document, before,
                        Piece::measured(argv[1]), after);
}

} // namespace kelto::stream

#endif
