/*
 * scopes.h --
 *
 *     What an interpreter writes to: its scope.  An interpreter without a
 *     scope, or whose scope has no frame, writes to the process's streams
 *     (streams.h).  A frame is a set of streams of the interpreter's own,
 *     with a standard output of its own:
 *
 *     - a binding, at the bottom: kelto::channel named a channel outside
 *       any page or request, or the interpreter's stdout was not on C's
 *       standard output when it loaded the package; its standard output
 *       is that channel;
 *     - a capture (kelto::capture): its standard output is a text;
 *     - a page (kelto::page), and a server's request, which is a page
 *       that the server begins and ends: its standard output is the
 *       channel it names, or what the interpreter wrote to when it began.
 *
 *     Frames stack, the innermost on top, and the commands write to the
 *     top one.  Files that a frame's streams open are its own, closed
 *     when it ends; then the frame below is as it was.  Only the
 *     interpreter's own thread ever touches its scope, so it takes no
 *     lock; it is made when the interpreter first needs one and goes with
 *     the interpreter (its associated data).
 */

#ifndef KELTO_STREAM_SCOPES_H
#define KELTO_STREAM_SCOPES_H

#include <tcl.h>

#include "sink.h"
#include "streams.h"

namespace kelto::stream {

struct Frame {
    enum class Kind : unsigned char { Binding, Capture, Page, Request };

    /* A frame whose streams write out, which it holds (as began too). */
    Frame(Kind kind, Sink *out) noexcept;
    /* Releases began; the streams release their own standard output. */
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    /*
     * Whether kelto::channel acts on the frame: a binding, a page or a
     * request.
     */
    bool binds() const noexcept { return kind != Kind::Capture; }

    Kind kind;
    Streams streams;
    /* A page's standard output when it began, which it goes back to. */
    Sink *began;
    /* kelto::channel named a channel for the frame. */
    bool bound = false;
    /* html_ or HTML_ ended the page or capture. */
    bool ended = false;
    /* The frame under this one, null at the bottom. */
    Frame *below = nullptr;
};

struct Scope {
    explicit Scope(Tcl_Interp *i) noexcept : interp(i) {}
    /* Releases stdout_channel; the frames were popped before. */
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    Tcl_Interp *interp;
    /* The innermost frame, or null for the process's streams. */
    Frame *top = nullptr;
    /*
     * The interpreter's stdout, for standard output whose descriptor was
     * given up (StdoutSink): made when first needed.
     */
    ChannelSink *stdout_channel = nullptr;
    /* The next scope of the same thread. */
    Scope *next = nullptr;
};

/*
 * The interpreter's scope, or null when it never had one.  The thread
 * remembers the interpreter it looked up last, with its answer.
 */
Scope *find_scope(Tcl_Interp *interp) noexcept;

/*
 * get_scope --
 *
 *     The interpreter's scope, made when it has none yet.
 *
 * Results:
 *     The scope.
 *
 * Side effects:
 *     A new scope becomes the interpreter's associated data, deleted with
 *     it, and joins the thread's scopes; the thread's end is watched
 *     (watch_thread).
 */
Scope &get_scope(Tcl_Interp *interp) noexcept;

/* The scopes of the calling thread's interpreters. */
Scope *thread_scopes() noexcept;

/*
 * What the interpreter writes to as its standard output now: the top
 * frame's, else C's standard output, unless the interpreter's stdout
 * channel is another now, which is then looked up (a new sink that
 * follows it).  Held for the caller, who releases it.
 */
Sink *current_out(Scope &scope) noexcept;

/*
 * push_frame --
 *
 *     Puts a new frame on top of the scope's frames; a binding goes to
 *     the bottom instead, under them all.
 *
 * Results:
 *     The frame, which holds out.
 *
 * Side effects:
 *     An interpreter's first frame counts it among those with frames of
 *     their own (detail::scoped_interps), whose writers look them up.
 */
Frame *push_frame(Scope &scope, Frame::Kind kind, Sink *out) noexcept;

/*
 * pop_frame --
 *
 *     Takes the frame off the scope's frames, wherever it is, and
 *     finishes its streams.
 *
 * Results:
 *     What its files lost.
 *
 * Side effects:
 *     Frees the frame.  Without frames, the interpreter writes to the
 *     process's streams again.
 */
Loss pop_frame(Scope &scope, Frame *frame) noexcept;

/*
 * finish_frame --
 *
 *     Ends what the frame writes, for a frame that ends (the frame stays,
 *     writing standard output): its files are flushed and closed, and with
 *     flush its standard output is flushed where that is a channel still
 *     there (one that was closed has nothing buffered).
 *
 * Results:
 *     What was lost.
 *
 * Side effects:
 *     Tcl code may run in the flush (a reflected channel's handler).
 */
Loss finish_frame(Frame *frame, bool flush) noexcept;

/* The frame that kelto::channel acts on: the innermost binding or page. */
Frame *binding_frame(Scope &scope) noexcept;

/*
 * The interpreter's stdout channel when it is writable, else null.  The
 * message that Tcl leaves when there is none is cleared (the result is
 * reset).
 */
Tcl_Channel interp_stdout(Tcl_Interp *interp) noexcept;

/*
 * Whether what the interpreter's stdout writes is C's standard output:
 * its stdout channel is on C's standard output (descriptor 1, or its
 * handle on Windows), or it has none that it can write (C's is all it
 * can write then), and C's standard output has not given up that
 * descriptor.
 */
bool writes_process_stdout(Tcl_Interp *interp) noexcept;

/*
 * watch_stdout --
 *
 *     Watches the calling thread's stdout channel when it is on C's
 *     standard output, in place of one that was watched before; a
 *     channel watched already is left as it is.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     A close handler on the channel: when a script closes it, what the
 *     batches and stdio have for C's standard output goes out first, and
 *     C's standard output gives up the descriptor (give_up_stdout), which
 *     the next file opened may take.
 */
void watch_stdout() noexcept;

/*
 * Ends that watch, deleting the close handler, for a thread that ends:
 * Tcl closes its channels then, but not the descriptors of standard
 * input, output and error.
 */
void unwatch_stdout() noexcept;

/*
 * The completion code with which html_ and HTML_ end a page or capture:
 * the rest of its script is skipped, and kelto::page and kelto::capture
 * take it as the page's end.  Tcl's loops and procedures pass it on as
 * they pass on any code of an application's.
 */
constexpr int kEndOfPage = 1000;

} // namespace kelto::stream

#endif
