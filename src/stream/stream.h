/*
 * stream.h --
 *
 *     What the rest of the package may do with the output streams, the
 *     document stream and the procedure stream: write to them (writer.h),
 *     open, close and put in place the files they write (streams.h), and
 *     end the page or the process (process.h), always on the streams that
 *     the interpreter writes to now, its innermost frame's or the
 *     process's (scopes.h).  The words of the wing are defined in sink.h.
 */

#ifndef KELTO_STREAM_STREAM_H
#define KELTO_STREAM_STREAM_H

#include <tcl.h>

#include "beside.h"
#include "process.h"
#include "sink.h"
#include "streams.h"
#include "writer.h"

namespace kelto::stream {

/* Whether the interpreter's stream writes a file, not standard output. */
inline bool holds_file(Tcl_Interp *interp, Slot slot) noexcept {
    return streams_of(interp).holds_file(slot);
}

/* Whether the interpreter's stream writes the file that path names. */
inline bool holds_path(Tcl_Interp *interp, Slot slot,
                       const char *path) noexcept {
    return streams_of(interp).holds_path(slot, path);
}

/* Streams::open on the interpreter's streams. */
inline OpenOutcome open_stream(Tcl_Interp *interp, Slot slot, const char *path,
                               Links links = Links::Follow) noexcept {
    return streams_of(interp).open(slot, path, links);
}

/* Streams::open_staged on the interpreter's streams. */
inline OpenOutcome open_staged(Tcl_Interp *interp, Slot slot, Staged staged,
                               const TempKind &kind, Links links) noexcept {
    return streams_of(interp).open_staged(slot, std::move(staged), kind, links);
}

/* Streams::commit_staged on the interpreter's streams. */
inline Commit commit_staged(Tcl_Interp *interp, Slot slot) noexcept {
    return streams_of(interp).commit_staged(slot);
}

/*
 * Flushes the interpreter's standard output; what was lost.  C's standard
 * output gets every thread's batch first; after it gave up its descriptor
 * (StdoutSink), the interpreter's stdout channel is flushed instead, or,
 * where there is none, EBADF is lost.
 */
Loss flush_stdout(Tcl_Interp *interp) noexcept;

/*
 * Streams::close on the interpreter's streams; a stream on standard
 * output flushes that, as flush_stdout does.
 */
inline Loss close_stream(Tcl_Interp *interp, Slot slot) noexcept {
    Streams &streams = streams_of(interp);
    return streams.holds_file(slot) ? streams.close(slot)
                                    : flush_stdout(interp);
}

/*
 * Both of the process's streams write standard output again, as every
 * loading of the package leaves them; a file that either wrote is
 * flushed and closed first, and a loss is untold (report_untold).
 */
void reset_streams() noexcept;

/*
 * create_commands --
 *
 *     Creates kelto::channel, kelto::capture, kelto::page and the private
 *     ::kelto::Trace in interp, and learns what the interpreter's stdout
 *     is and whether a server serves requests in it (Rivet).
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     An interpreter whose stdout channel is not on C's standard output
 *     is bound to it (a binding frame that follows stdout); else that
 *     channel is watched (watch_stdout).  A server's requests are traced,
 *     and one under way begins as a page.
 */
void create_commands(Tcl_Interp *interp) noexcept;

} // namespace kelto::stream

#endif
