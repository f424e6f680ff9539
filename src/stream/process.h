/*
 * process.h --
 *
 *     Every end of the package's output, in one place: the start of the
 *     process, the end of a thread, the end of a page (html_ and HTML_),
 *     the end of the process however it comes (Tcl's exit, a C exit, the
 *     unloading of the library), and the timed giving up on a thread that
 *     is stuck writing.
 *
 *     A loss that a command reported was told to the script.  A loss that
 *     nobody could be told of as it happened (in a file closed when an
 *     interpreter went, in the end of a page that failed, in the end of
 *     the process) goes to standard error at once, and makes the process
 *     end with status 1.
 */

#ifndef KELTO_STREAM_PROCESS_H
#define KELTO_STREAM_PROCESS_H

#include <tcl.h>

#include "sink.h"

namespace kelto::stream {

/*
 * Sets up what the package needs of the process, once, whichever
 * interpreter or thread loads it first: C's standard output (its
 * buffer), and the exit handler that finishes the package's output
 * before Tcl finalizes its channels.
 */
void start_process() noexcept;

/*
 * Sets up the end of the calling thread, once per thread: what its
 * batch and its interpreters' frames hold goes out before it ends.
 */
void watch_thread() noexcept;

/*
 * A loss that no command can report: kWriteError goes to standard error
 * now, and the process will end with status 1.
 */
void report_untold(const Loss &loss) noexcept;

/*
 * Ends the document as html_ (when it leaves a file) and HTML_ do, where
 * the interpreter writes now:
 *
 * - in a page or a capture, the page ends: the result is kEndOfPage
 *   (scopes.h), which the page's command takes as its end;
 * - in a server's request, or an interpreter bound to a channel, the
 *   interpreter's files are closed and its channel flushed, and the host
 *   ends the page its way: Rivet's ::rivet::abort_page where the
 *   interpreter has it, else the interpreter's own exit command, with
 *   status 1 when lost is set or anything was lost;
 * - on the process's streams, the process ends (end_process).
 *
 * Returns the completion code of the command.
 */
int end_page(Tcl_Interp *interp, bool lost) noexcept;

/*
 * Ends the process through Tcl_Exit, so that Tcl's channels are flushed
 * as well as stdio.  The process's streams are finished first; when that
 * loses anything, or lost is set, or a loss was untold, kWriteError goes
 * to standard error and the status becomes 1.
 */
[[noreturn]] void end_process(bool lost) noexcept;

} // namespace kelto::stream

#endif
