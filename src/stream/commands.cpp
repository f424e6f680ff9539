/*
 * commands.cpp --
 *
 *     The commands of the streams: output and xml_, which choose and leave
 *     the document file, and kelto::channel, kelto::capture and
 *     kelto::page, which give an interpreter frames of its own
 *     (scopes.h); and what the package learns of an interpreter when it
 *     loads there: where its stdout goes, and whether a server begins and
 *     ends its requests (Rivet).
 */

#include <cstring>
#include <string>

#include "../base/handler.h"
#include "../base/messages.h"
#include "../base/tclver.h"
#include "process.h"
#include "scopes.h"
#include "stream.h"

namespace kelto::stream {

namespace {

/* Sets text as the interpreter's result. */
void set_text(Tcl_Interp *interp, const std::string &text) noexcept {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(
                                 text.data(), static_cast<Tcl_Size>(text.size())));
}

/*
 * The writable channel that the script named, or null with Tcl's message
 * and error code as puts gives them.
 */
Tcl_Channel named_channel(Tcl_Interp *interp, Tcl_Obj *name) noexcept {
    int mode = 0;
    Tcl_Channel channel = Tcl_GetChannel(interp, Tcl_GetString(name), &mode);
    if (channel == nullptr) {
        return nullptr;
    }
    if ((mode & TCL_WRITABLE) == 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(base::kNotWritable,
                                               Tcl_GetString(name)));
        return nullptr;
    }
    return channel;
}

/* The private command that KELTO's traces call (see watch_interp). */
constexpr const char kTraceCommand[] = "::kelto::Trace";

/*
 * Where a frame's standard output is a channel, that channel's sink;
 * else null.
 */
ChannelSink *channel_out(Frame *frame) noexcept {
    Sink *out = frame != nullptr ? frame->streams.out() : nullptr;
    return out != nullptr && out->kind() == Sink::Kind::Channel
               ? static_cast<ChannelSink *>(out)
               : nullptr;
}

/*
 * Whether the frame's standard output is a channel bound to it: a
 * binding's, or one that kelto::channel named for a page.
 */
bool is_bound(const Frame *frame) noexcept {
    return frame != nullptr &&
           (frame->kind == Frame::Kind::Binding || frame->bound);
}

/*
 * Once per interpreter, a trace that lets the package know what it cannot
 * see otherwise: a fconfigure or chan configure, which may change a bound
 * channel's encoding (note_configure).  The interpreter's result is
 * reset.
 */
void watch_interp(Tcl_Interp *interp) noexcept {
    if (Tcl_GetAssocData(interp, "kelto::watched", nullptr) != nullptr) {
        return;
    }
    Tcl_SetAssocData(interp, "kelto::watched", nullptr,
                     reinterpret_cast<ClientData>(1));
    const std::string trace =
        std::string("trace add execution ::fconfigure leave {apply {args {") +
        kTraceCommand + " configured}}}";
    const int code = Tcl_EvalEx(interp, trace.c_str(), -1, TCL_EVAL_GLOBAL);
    (void)code; /* a fconfigure of its own (a safe child's) is left alone */
    Tcl_ResetResult(interp);
}

/*
 * kelto::channel ?channelId? --
 *
 *     With a writable channel of the interpreter: the interpreter's
 *     standard output is that channel from now on, in the innermost page,
 *     or else in a binding of its own (scopes.h), whose files it keeps
 *     when it had one already.  With an empty argument: the page goes
 *     back to the standard output it began with, or the binding ends, its
 *     files flushed and closed.  Without an argument: nothing changes.
 *
 * Results:
 *     With an argument, the channel bound before (empty when there was
 *     none, or it is closed); without, the channel bound now, empty when
 *     there is none.  Errors: Tcl's usage message, Tcl's for a channel
 *     that is not there, kNotWritable, kClosedError when asked for a
 *     bound channel that was closed, and a loss of the binding's files
 *     (report).
 *
 * Side effects:
 *     Binding a channel watches the interpreter's fconfigure
 *     (watch_interp).
 */
int channel_command(ClientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) noexcept {
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?channelId?");
        return TCL_ERROR;
    }
    Scope *scope = find_scope(interp);
    Frame *target = scope != nullptr ? binding_frame(*scope) : nullptr;
    const bool bound = is_bound(target);
    ChannelSink *had = bound ? channel_out(target) : nullptr;
    if (objc == 1) {
        if (had == nullptr) {
            return TCL_OK;
        }
        if (had->gone()) {
            return base::fail(interp, base::kClosedError);
        }
        set_text(interp, had->name());
        return TCL_OK;
    }
    /* A closed channel's name may belong to another channel by now. */
    const std::string replaced =
        had != nullptr && !had->gone() ? had->name() : std::string();
    if (*Tcl_GetString(objv[1]) == '\0') {
        if (!bound) {
            return TCL_OK;
        }
        if (target->kind == Frame::Kind::Binding) {
            if (Loss loss = pop_frame(*scope, target)) {
                return report(interp, loss);
            }
        } else {
            target->streams.set_out(target->began);
            target->bound = false;
        }
        set_text(interp, replaced);
        return TCL_OK;
    }
    Tcl_Channel channel = named_channel(interp, objv[1]);
    if (channel == nullptr) {
        return TCL_ERROR;
    }
    ChannelSink *sink =
        ChannelSink::make(interp, channel, ChannelSink::Follow::Channel);
    if (target != nullptr) {
        target->streams.set_out(sink);
        target->bound = true;
    } else {
        push_frame(get_scope(interp), Frame::Kind::Binding, sink);
    }
    sink->release();
    watch_interp(interp);
    set_text(interp, replaced);
    return TCL_OK;
}

/*
 * A page or capture runs its script from a C call that keeps its frame
 * (run_frame), from which a coroutine cannot yield: when the script
 * tried, Tcl's error gets a line in the error information that says
 * what to do instead.
 */
void note_yield(Tcl_Interp *interp) noexcept {
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_Obj *value = nullptr;
    Tcl_IncrRefCount(options);
    Tcl_IncrRefCount(key);
    if (Tcl_DictObjGet(nullptr, options, key, &value) == TCL_OK &&
        value != nullptr &&
        std::strcmp(Tcl_GetString(value), "TCL COROUTINE CANT_YIELD") == 0) {
        const std::string line = std::string("\n    (") + base::kPageYield + ")";
        Tcl_AddErrorInfo(interp, line.c_str());
    }
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
}

/*
 * run_frame --
 *
 *     Evaluates script in the caller's scope in a new frame of the kind,
 *     whose standard output is out, and ends the frame however the script
 *     ends: its files are flushed and closed, and the frames below are as
 *     they were.  An end by html_ or HTML_ in it is a normal end.
 *
 * Results:
 *     The script's code; on a normal end, what done returns, called with
 *     the frame and what closing its files lost, before the frame goes.
 *
 * Side effects:
 *     Whatever the script does.  A loss after a script that did not end
 *     normally can be told to nobody: it is untold.
 */
template <typename Done>
int run_frame(Tcl_Interp *interp, Frame::Kind kind, Sink *out, Tcl_Obj *script,
              Done &&done) noexcept {
    Scope &scope = get_scope(interp);
    Frame *frame = push_frame(scope, kind, out);
    /* The scope goes with the interpreter, which must outlive the frame. */
    Tcl_Preserve(interp);
    int code = Tcl_EvalObjEx(interp, script, 0);
    if (code == kEndOfPage && frame->ended) {
        code = TCL_OK;
    }
    if (code == TCL_ERROR) {
        note_yield(interp);
    }
    Loss loss = frame->streams.finish();
    if (code == TCL_OK) {
        code = done(frame, loss);
    } else {
        report_untold(loss);
    }
    report_untold(pop_frame(scope, frame));
    Tcl_Release(interp);
    return code;
}

/*
 * kelto::capture script --
 *
 *     Evaluates script in the caller's scope in a capture frame.  A
 *     script that does not end normally passes its code, result and
 *     options on, and the text is dropped; html_ and HTML_ end it
 *     normally.
 *
 * Results:
 *     What the script wrote to standard output; kTooLong when that could
 *     not be kept, or a loss of the files it opened (report).
 *
 * Side effects:
 *     Whatever the script does; files that it opened are closed.
 */
int capture_command(ClientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) noexcept {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script");
        return TCL_ERROR;
    }
    CaptureSink *capture = CaptureSink::make();
    const int code = run_frame(
        interp, Frame::Kind::Capture, capture, objv[1],
        [&](Frame *, const Loss &loss) noexcept {
            if (loss) {
                return report(interp, loss);
            }
            if (capture->full()) {
                return base::fail(interp, base::kTooLong);
            }
            capture->take_result(interp);
            return TCL_OK;
        });
    capture->release();
    return code;
}

/*
 * kelto::page ?channelId? script --
 *
 *     Evaluates script in the caller's scope as one page, in a frame of
 *     its own whose standard output is channelId, or what the interpreter
 *     writes to now.  Files that the page opens are its own; however the
 *     script ends, they are flushed and closed, and the interpreter writes
 *     where it wrote before.
 *
 * Results:
 *     The script's, or empty when html_ or HTML_ ended the page; on a
 *     normal end, a loss of the page's files or channel (report).
 *
 * Side effects:
 *     Whatever the script does.  A channel that the page named is flushed
 *     at a normal end, while it is still the page's standard output.
 */
int page_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    if (objc != 2 && objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "?channelId? script");
        return TCL_ERROR;
    }
    Sink *out;
    if (objc == 3) {
        Tcl_Channel channel = named_channel(interp, objv[1]);
        if (channel == nullptr) {
            return TCL_ERROR;
        }
        out = ChannelSink::make(interp, channel, ChannelSink::Follow::Channel);
        watch_interp(interp);
    } else {
        out = current_out(get_scope(interp));
    }
    const int code = run_frame(
        interp, Frame::Kind::Page, out, objv[objc - 1],
        [&](Frame *frame, Loss loss) noexcept {
            if (objc == 3 && frame->streams.out() == out) {
                loss.add(finish_frame(frame, true));
            }
            return loss ? report(interp, loss) : TCL_OK;
        });
    out->release();
    return code;
}


/*
 * Begins a server's request as a page of its own, whose standard output
 * is what the interpreter writes to now.  A request that never ended
 * ends first, with the frames above it; what they lose is untold.
 */
void begin_request(Tcl_Interp *interp) noexcept {
    Scope &scope = get_scope(interp);
    for (Frame *f = scope.top; f != nullptr; f = f->below) {
        if (f->kind == Frame::Kind::Request) {
            while (scope.top != f) {
                report_untold(pop_frame(scope, scope.top));
            }
            report_untold(pop_frame(scope, f));
            break;
        }
    }
    Sink *out = current_out(scope);
    push_frame(scope, Frame::Kind::Request, out);
    out->release();
}

/*
 * ::kelto::Trace configured | request-begin | request-end --
 *
 *     What KELTO's own traces call; not for scripts.  configured: a
 *     channel's options may have changed (note_configure).  request-begin
 *     and request-end: a server begins and ends a request, which is a
 *     page of its own; at its end its files are closed and its channel
 *     flushed, and what that loses is untold.
 *
 * Results:
 *     TCL_OK, always.
 */
int trace_command(ClientData, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]) noexcept {
    if (objc < 2) {
        return TCL_OK;
    }
    const char *what = Tcl_GetString(objv[1]);
    if (std::strcmp(what, "configured") == 0) {
        note_configure();
    } else if (std::strcmp(what, "request-begin") == 0) {
        begin_request(interp);
    } else if (std::strcmp(what, "request-end") == 0) {
        Scope *scope = find_scope(interp);
        for (Frame *f = scope != nullptr ? scope->top : nullptr; f != nullptr;
             f = f->below) {
            if (f->kind == Frame::Kind::Request) {
                while (scope->top != f) {
                    report_untold(pop_frame(*scope, scope->top));
                }
                report_untold(finish_frame(f, true));
                report_untold(pop_frame(*scope, f));
                break;
            }
        }
    }
    return TCL_OK;
}

/*
 * Under Rivet, every request is a page: the handler of each request
 * calls ::Rivet::initialize_request first and ::Rivet::finish_request
 * with AfterEveryScript last, whatever the page did, and traces on them
 * begin and end it.  Where the package loads during a request (the page
 * itself loads it), that request's page begins at once.  Nothing where
 * the interpreter has not both commands.
 */
void watch_requests(Tcl_Interp *interp) noexcept {
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::Rivet::initialize_request", &info) ||
        !Tcl_GetCommandInfo(interp, "::Rivet::finish_request", &info)) {
        return;
    }
    const std::string traces =
        std::string("trace add execution ::Rivet::initialize_request enter "
                    "{apply {args {") +
        kTraceCommand +
        " request-begin}}}\n"
        "trace add execution ::Rivet::finish_request leave {apply {{command "
        "args} {if {[lindex $command end] eq \"AfterEveryScript\"} {" +
        kTraceCommand + " request-end}}}}";
    Tcl_EvalEx(interp, traces.c_str(), -1, TCL_EVAL_GLOBAL);
    Tcl_ResetResult(interp);
    /*
     * Loaded by a request's BeforeScript or page: its initialize_request
     * has run, and made the namespace ::request that the page runs in,
     * which is there from a request's start on and never before the
     * first.  The request is a page from now on.
     */
    if (Tcl_FindNamespace(interp, "::request", nullptr, 0) != nullptr) {
        begin_request(interp);
    }
}

/*
 * Binds an interpreter whose stdout channel is not C's standard output
 * (Rivet's request channel, Tk's console, a reflected channel) to that
 * channel, whichever it is at the time, unless it has a binding or page
 * already: C's standard output would lose everything there.  Else the
 * channel on C's standard output is watched (watch_stdout): when the
 * script closes it, what stdio buffered for it goes out before the
 * descriptor can be another file's.
 */
void bind_at_load(Tcl_Interp *interp) noexcept {
    if (!writes_process_stdout(interp)) {
        if (Tcl_Channel out = interp_stdout(interp)) {
            Scope &scope = get_scope(interp);
            if (binding_frame(scope) == nullptr) {
                ChannelSink *sink = ChannelSink::make(
                    interp, out, ChannelSink::Follow::Stdout);
                push_frame(scope, Frame::Kind::Binding, sink);
                sink->release();
                watch_interp(interp);
            }
        }
        return;
    }
    watch_stdout();
}

} // namespace

void create_commands(Tcl_Interp *interp) noexcept {
    Tcl_CreateObjCommand(interp, "::kelto::channel", channel_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::kelto::capture", capture_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::kelto::page", page_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, kTraceCommand, trace_command, nullptr, nullptr);
    bind_at_load(interp);
    watch_requests(interp);
}

void reset_streams() noexcept {
    /* Initialisation reports only stub failures: a loss goes to stderr. */
    report_untold(process_streams().finish());
}

} // namespace kelto::stream

using kelto::stream::Slot;

/*
 * output ?path? --
 *
 *     Opens path as the document file, closing the one before (open_stream).
 *     Without a path, nothing changes.
 *
 * Results:
 *     Empty; kHeldError when the procedure stream writes that file (the
 *     open is refused), kOpenError with the system's reason when it does
 *     not open, or a loss of the file before (report).
 *
 * Side effects:
 *     The document stream writes the new file, or standard output when
 *     it did not open.
 */
KELTO_HANDLER(Output) {
    using namespace kelto;
    if (argc < 2) {
        return TCL_OK;
    }
    stream::OpenOutcome o =
        stream::open_stream(interp, Slot::Document, argv[1]);
    if (o.refused) {
        return base::fail(interp, base::kHeldError);
    }
    if (!o.opened) {
        return base::fail_file(interp, base::kOpenError, o.error, "opening",
                               argv[1]);
    }
    return o.earlier ? stream::report(interp, o.earlier) : TCL_OK;
}

/*
 * xml_ --
 *
 *     Closes the document file; markup goes to standard output again.
 *     Without a document file, standard output is flushed.
 *
 * Results:
 *     Empty, or what the close or flush lost (report).
 */
KELTO_HANDLER(XmlClose) {
    using namespace kelto;
    stream::Loss loss = stream::close_stream(interp, Slot::Document);
    return loss ? stream::report(interp, loss) : TCL_OK;
}
