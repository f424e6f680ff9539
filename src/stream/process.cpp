/*
 * process.cpp --
 *
 *     The start and every end of the package's output (process.h).
 */

#include "process.h"

#include <atomic>

#include "../base/messages.h"
#include "../platform/threads.h"
#include "scopes.h"
#include "streams.h"
#include "writer.h"

namespace kelto::stream {

namespace {

/*
 * How long the end of the process waits for a lock that another thread
 * holds.  A command holds it for as long as its write takes; a thread
 * blocked writing (to a pipe nobody reads, say) holds it for ever, and
 * the process must end all the same.
 */
constexpr unsigned kExitWaitMs = 2000;

/* Rivet's command that ends a page before its end (see end_page). */
constexpr const char kAbortPage[] = "::rivet::abort_page";

/* Set when a loss was untold (process.h): the end's status is 1. */
std::atomic<bool> untold{false};

/* Set once the end of the process has finished the package's output. */
std::atomic<bool> finished{false};

/* Set when that end wrote kWriteError to standard error. */
std::atomic<bool> end_reported{false};

/*
 * Notes a loss that no command reported: the process's status becomes 1.
 * True when it is one; writing kWriteError is the caller's part.
 */
bool note(const Loss &loss) noexcept {
    if (!loss || loss.told) {
        return false;
    }
    untold.store(true, std::memory_order_relaxed);
    return true;
}

/*
 * Flushes and closes the files of the calling thread's interpreters and
 * flushes their channels, while those are still open.  The frames stay,
 * on standard output, for the interpreters' own deletion.  Returns what
 * was lost.
 */
Loss finish_thread_frames() noexcept {
    Loss lost;
    for (Scope *scope = thread_scopes(); scope != nullptr; scope = scope->next) {
        for (Frame *f = scope->top; f != nullptr; f = f->below) {
            lost.add(finish_frame(f, true));
        }
    }
    return lost;
}

/*
 * finish_output --
 *
 *     Finishes the process's output, once (end_shared): every thread's
 *     batch, the process's files and C's standard output, each waited for
 *     two seconds at most.  From then on the process's streams refuse
 *     every write.
 *
 * Results:
 *     Whether the process must end with status 1: anything lost now, or
 *     untold before.
 *
 * Side effects:
 *     kWriteError goes to standard error for a loss now.
 */
bool finish_output() noexcept {
    if (finished.exchange(true)) {
        return untold.load(std::memory_order_relaxed);
    }
    const Loss lost = end_shared(platform::deadline_after(kExitWaitMs));
    if (note(lost)) {
        base::print_error(base::kWriteError);
        end_reported.store(true, std::memory_order_relaxed);
    }
    return untold.load(std::memory_order_relaxed);
}

/*
 * exit_handler --
 *
 *     Tcl calls its exit handlers before it finalizes its channels, which
 *     closes descriptor 1 when stdout is a socket: the package's output is
 *     finished here, while it can still reach its files, channels and
 *     stdout.  Tcl's own stdout channel is flushed first, so that the two
 *     reach stdout in the order they always have at the end of a script
 *     (Tcl's channels, then stdio).
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     The calling thread's frames and the process's output are finished;
 *     a loss goes to standard error.  An exit handler cannot change the
 *     exit status, so after an untold loss (now or before) it ends the
 *     process itself, with status 1: Tcl_Exit runs the remaining handlers
 *     and finalizes the thread as the exit in progress would have.  The
 *     C library flushes what files the interpreters of other threads
 *     still hold, unchecked.
 */
void exit_handler(ClientData) {
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) {
        Tcl_Flush(out);
    }
    if (note(finish_thread_frames())) {
        base::print_error(base::kWriteError);
    }
    if (finish_output()) {
        Tcl_Exit(1);
    }
}

/*
 * The end of a thread, before Tcl closes its channels (watch_thread):
 * every thread's records are handed on, and the thread's buffers freed.
 */
void thread_exit_handler(ClientData) {
    unwatch_stdout();
    drain_thread();
    release_thread_room();
}

/* Whether watch_thread ran in this thread. */
thread_local bool thread_watched = false;

/* What start_process does once in the process. */
void start_once() noexcept {
    StdoutSink::get();
    Tcl_CreateExitHandler(exit_handler, nullptr);
}

/*
 * Output still open when the library goes away without Tcl_Exit (a host
 * that calls exit itself, or an unload) is finished then, and a loss is
 * not silent.
 */
struct FinishAtExit {
    ~FinishAtExit() { finish_output(); }
} finish_at_exit;

/*
 * Ends a page the host's way (end_page): the frame's files are closed
 * and its channel flushed, then Rivet's abort_page, or the interpreter's
 * exit.  A loss there, or lost, is untold; only the abort_page path
 * writes kWriteError, since exit passes status 1 on.  Returns what
 * abort_page or exit returned.
 */
int end_hosted(Tcl_Interp *interp, Frame *frame, bool lost) noexcept {
    Loss loss = finish_frame(frame, true);
    if (note(loss) || lost) {
        untold.store(true, std::memory_order_relaxed);
    }
    lost = untold.load(std::memory_order_relaxed);
    /*
     * Nothing after this can report a loss: it goes to standard error
     * (a server's log), as at the end of a process.
     */
    if (lost) {
        base::print_error(base::kWriteError);
    }
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, kAbortPage, &info)) {
        /*
         * Rivet's exit ends the child process before Apache has finished
         * the response, so that the client sees it cut off: a page ends
         * as Rivet ends an aborted page instead, and the child serves on.
         */
        return Tcl_EvalEx(interp, kAbortPage, -1, TCL_EVAL_GLOBAL);
    }
    /* Rivet's exit, for one, requires the status. */
    Tcl_Obj *words[2] = {Tcl_NewStringObj("::exit", -1),
                         Tcl_NewIntObj(lost ? 1 : 0)};
    Tcl_IncrRefCount(words[0]);
    Tcl_IncrRefCount(words[1]);
    const int code = Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(words[0]);
    Tcl_DecrRefCount(words[1]);
    return code;
}

} // namespace

void start_process() noexcept {
    static std::atomic<bool> started{false};
    if (!started.exchange(true)) {
        start_once();
    }
    watch_thread();
}

void watch_thread() noexcept {
    if (!thread_watched) {
        thread_watched = true;
        Tcl_CreateThreadExitHandler(thread_exit_handler, nullptr);
    }
}

void report_untold(const Loss &loss) noexcept {
    if (note(loss)) {
        base::print_error(base::kWriteError);
    }
}

int end_page(Tcl_Interp *interp, bool lost) noexcept {
    Scope *scope =
        detail::scoped_interps.load(std::memory_order_relaxed) != 0
            ? find_scope(interp)
            : nullptr;
    Frame *top = scope != nullptr ? scope->top : nullptr;
    if (top == nullptr) {
        end_process(lost);
    }
    switch (top->kind) {
    case Frame::Kind::Capture:
    case Frame::Kind::Page:
        if (lost) {
            /* The end tag was lost: the script is told, and goes on. */
            return TCL_ERROR;
        }
        top->ended = true;
        Tcl_ResetResult(interp);
        return kEndOfPage;
    case Frame::Kind::Request:
    case Frame::Kind::Binding:
        break;
    }
    return end_hosted(interp, top, lost);
}

void end_process(bool lost) noexcept {
    if (note(finish_thread_frames())) {
        base::print_error(base::kWriteError);
    }
    const bool failed = finish_output();
    if (lost && !end_reported.load(std::memory_order_relaxed)) {
        /* The end tag was lost, which no command can report now. */
        base::print_error(base::kWriteError);
    }
    Tcl_Exit(failed || lost ? 1 : 0);
    /* Tcl_Exit does not return: Tcl panics before it would. */
    __builtin_unreachable();
}

} // namespace kelto::stream
