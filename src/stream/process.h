/*
 * process.h --
 *
 *     Every end of the package's output, in one place: the start of the
 *     process, the end of a thread, the end of a page (html_ and HTML_),
 *     the end of the process however it comes (Tcl's exit, a C exit, the
 *     unloading of the library), and the time limit on waiting for a
 *     thread that is stuck writing.
 *
 *     A loss that a command reported was told to the script.  A loss that
 *     nobody could be told of as it happened (in a file closed when an
 *     interpreter went, in the end of a page that failed, in the end of
 *     the process) is untold: it goes to standard error at once
 *     (kWriteError), and makes the process end with status 1.  A hosted
 *     page that ends through the interpreter's exit passes the status on
 *     instead (end_page).
 */

#ifndef KELTO_STREAM_PROCESS_H
#define KELTO_STREAM_PROCESS_H

#include <tcl.h>

#include "sink.h"

namespace kelto::stream {

/*
 * start_process --
 *
 *     Sets up what the package needs of the process, once, whichever
 *     interpreter or thread loads it first, and watches the end of the
 *     calling thread.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     The first time, Tcl gets the exit handler that finishes the
 *     package's output before Tcl finalizes its channels.  (C's standard
 *     output has its buffer from the library's loading on: StdoutSink.)
 */
void start_process() noexcept;

/*
 * watch_thread --
 *
 *     Watches the end of the calling thread, once per thread.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     A thread exit handler, run before Tcl closes the thread's channels:
 *     every thread's records are handed on, the thread's batch and
 *     buffers are freed, and the watch of its stdout channel ends.  Its
 *     interpreters' frames are finished as the interpreters are deleted
 *     (scopes.cpp).
 */
void watch_thread() noexcept;

/*
 * A loss that no command can report: kWriteError goes to standard error
 * now, and the process will end with status 1.  Nothing happens for no
 * loss, nor for a loss of a sink that a command was told of.
 */
void report_untold(const Loss &loss) noexcept;

/*
 * end_page --
 *
 *     Ends the document as html_ (when it leaves a file) and HTML_ do,
 *     where the interpreter writes now; lost says that writing the end
 *     tag failed (its report left as the result):
 *
 *     - in a page or a capture, the page ends: the result is kEndOfPage
 *       (scopes.h), which the page's command takes as its end; when lost,
 *       TCL_ERROR instead, the loss's report left as the result, and the
 *       script goes on;
 *     - in a server's request, or an interpreter bound to a channel, the
 *       frame's files are closed and its channel flushed, and the host
 *       ends the page its way, kWriteError going to standard error
 *       first when lost is set or a loss was untold: Rivet's
 *       ::rivet::abort_page where the interpreter has it, else the
 *       interpreter's own exit command, with status 1 for such a loss;
 *     - on the process's streams, the process ends (end_process).
 *
 * Results:
 *     The completion code of the command: kEndOfPage, TCL_ERROR, or what
 *     abort_page or exit returned.
 *
 * Side effects:
 *     As above; a loss in closing the frame's files is untold.
 */
int end_page(Tcl_Interp *interp, bool lost) noexcept;

/*
 * end_process --
 *
 *     Ends the process through Tcl_Exit, so that Tcl's channels are
 *     flushed as well as stdio, after the calling thread's frames and the
 *     process's output are finished (finish_output).
 *
 * Results:
 *     None: it does not return.
 *
 * Side effects:
 *     A loss in finishing goes to standard error (kWriteError), and so
 *     does lost (the end tag was lost, which no command can report now)
 *     unless the end wrote it already.  The status is 1 after lost or any
 *     untold loss, else 0.
 */
[[noreturn]] void end_process(bool lost) noexcept;

} // namespace kelto::stream

#endif
