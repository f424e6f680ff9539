/*
 * scopes.h --
 *
 *     What an interpreter writes to: its scope.  An interpreter without a
 *     scope, or whose scope has no frame, writes to the process's streams
 *     (streams.h).  A frame is a set of streams of the interpreter's own,
 *     with a standard output of its own:
 *
 *     - a binding, at the bottom: kelto::channel named a channel outside
 *       any page, or the interpreter's stdout was not the process's when
 *       it loaded the package; its standard output is that channel;
 *     - a capture (kelto::capture): its standard output is a text;
 *     - a page (kelto::page), and a server's request, which is a page
 *       that the server begins and ends: its standard output is the
 *       channel it names, or what the interpreter wrote to when it began.
 *
 *     Frames stack, the innermost on top, and the commands write to the
 *     top one.  Files that a frame's streams open are its own, closed
 *     when it ends; then the frame below is as it was.  Only the
 *     interpreter's own thread ever touches its scope, so it takes no
 *     lock; it goes with the interpreter.
 */

#ifndef KELTO_STREAM_SCOPES_H
#define KELTO_STREAM_SCOPES_H

#include <tcl.h>

#include "sink.h"
#include "streams.h"

namespace kelto::stream {

struct Frame {
    enum class Kind : unsigned char { Binding, Capture, Page, Request };

    Frame(Kind kind, Sink *out) noexcept;
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    /* Whether kelto::channel acts on the frame: a binding or a page. */
    bool binds() const noexcept { return kind != Kind::Capture; }

    Kind kind;
    Streams streams;
    /* A page's standard output when it began, which it goes back to. */
    Sink *began;
    /* kelto::channel named a channel for the frame. */
    bool bound = false;
    /* html_ or HTML_ ended the page or capture. */
    bool ended = false;
    Frame *below = nullptr;
};

struct Scope {
    explicit Scope(Tcl_Interp *i) noexcept : interp(i) {}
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

/* The interpreter's scope, or null when it never had one. */
Scope *find_scope(Tcl_Interp *interp) noexcept;

/* The interpreter's scope, made when it has none yet. */
Scope &get_scope(Tcl_Interp *interp) noexcept;

/* The scopes of the calling thread's interpreters. */
Scope *thread_scopes() noexcept;

/*
 * What the interpreter writes to as its standard output now: the top
 * frame's, else C's standard output, unless the interpreter's stdout
 * channel is another now, which is then looked up (a sink that follows
 * it).  Held for the caller.
 */
Sink *current_out(Scope &scope) noexcept;

/*
 * Puts a frame on top of the scope's frames (a binding goes to the
 * bottom, under them all) and returns it.  The frame holds out.
 */
Frame *push_frame(Scope &scope, Frame::Kind kind, Sink *out) noexcept;

/*
 * Takes the frame off, its files flushed and closed; returns what was
 * lost.
 */
Loss pop_frame(Scope &scope, Frame *frame) noexcept;

/*
 * Ends what the frame writes, for a frame that ends (the frame stays):
 * its files are flushed and closed, and with flush its standard output
 * is flushed where that is a channel still there (one that was closed
 * holds nothing).  Returns what was lost.
 */
Loss finish_frame(Frame *frame, bool flush) noexcept;

/* The frame that kelto::channel acts on: the innermost binding or page. */
Frame *binding_frame(Scope &scope) noexcept;

/*
 * The interpreter's stdout channel when it is writable, else null; the
 * result is left as it was.
 */
Tcl_Channel interp_stdout(Tcl_Interp *interp) noexcept;

/*
 * Whether what the interpreter's stdout writes is C's standard output:
 * its stdout channel is on C's standard output (descriptor 1, or its
 * handle on Windows), or it has none (C's is all it can write then), and
 * that descriptor is still C's.
 */
bool writes_process_stdout(Tcl_Interp *interp) noexcept;

/*
 * Watches the calling thread's channel on C's standard output, once: when
 * a script closes it, what stdio and the batches hold for C's standard
 * output goes out first, and nothing more is written to the descriptor
 * (give_up_stdout), which the next file opened may take.
 */
void watch_stdout() noexcept;

/*
 * Ends that watch, for a thread that ends: Tcl closes its channels then,
 * but not the descriptors of standard input, output and error.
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
