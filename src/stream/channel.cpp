/*
 * channel.cpp --
 *
 *     kelto::channel and kelto::capture, which give an interpreter streams
 *     of its own (own.h), and the binding that Kelto_Init makes for an
 *     interpreter whose stdout channel is not C's standard output.
 */

#include <string>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "../platform/stdio.h"
#include "own.h"

namespace kelto::stream {

namespace {

void set_text(Tcl_Interp *interp, const std::string &text) noexcept {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(),
                                              static_cast<Tcl_Size>(text.size())));
}

/*
 * kelto::channel ?channelId? --
 *
 *     With a writable channel of the interpreter: the interpreter writes
 *     to streams of its own from now on, whose standard output is that
 *     channel (see own.h).  With an empty argument: the interpreter goes
 *     back to the shared streams, the files of its own flushed and closed.
 *     Either way the result is the channel it had, or empty.  Without an
 *     argument: the channel, empty when there is none, an error when it
 *     was closed.
 */
int channel_command(ClientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) noexcept {
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?channelId?");
        return TCL_ERROR;
    }
    own::State *s = own::find(interp);
    const bool bound = s != nullptr && s->bound;
    if (objc == 1) {
        if (!bound) {
            return TCL_OK;
        }
        if (s->channel == nullptr) {
            return base::fail(interp, base::kClosedError);
        }
        set_text(interp, s->name);
        return TCL_OK;
    }
    /* A closed channel's name may belong to another channel by now. */
    const std::string replaced =
        bound && s->channel != nullptr ? s->name : std::string();
    const char *name = Tcl_GetString(objv[1]);
    if (*name == '\0') {
        if (!bound) {
            return TCL_OK;
        }
        if (Loss loss = own::unbind(*s)) {
            return report(interp, loss);
        }
        set_text(interp, replaced);
        return TCL_OK;
    }
    int mode = 0;
    Tcl_Channel channel = Tcl_GetChannel(interp, name, &mode);
    if (channel == nullptr) {
        return TCL_ERROR; /* Tcl's message and error code */
    }
    if ((mode & TCL_WRITABLE) == 0) {
        /* As puts says it. */
        set_text(interp, std::string("channel \"") + name +
                             "\" wasn't opened for writing");
        return TCL_ERROR;
    }
    own::bind(own::get(interp), channel);
    set_text(interp, replaced);
    return TCL_OK;
}

/* The captured text as the result, handed over without a copy. */
void take_result(Tcl_Interp *interp, own::Capture &c) noexcept {
    Tcl_Obj *result = Tcl_NewObj();
    if (c.length > 0) {
        char *data = c.data;
        if (c.room - c.length > 4096) {
            if (char *smaller = static_cast<char *>(
                    Tcl_AttemptRealloc(c.data, c.length + 1))) {
                data = smaller;
            }
        }
        data[c.length] = '\0';
        Tcl_InvalidateStringRep(result);
        result->bytes = data;
        result->length = static_cast<Tcl_Size>(c.length);
        c.data = nullptr;
    }
    Tcl_SetObjResult(interp, result);
}

/*
 * kelto::capture script --
 *
 *     Evaluates script in the caller's scope with a capture on top of the
 *     interpreter's streams, and returns what it wrote to standard output.
 *     A script that does not end normally passes its code, result and
 *     options on, and the text is dropped.  Files that the script opened
 *     are closed at the end, so that the streams are as they were.
 */
int capture_command(ClientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) noexcept {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script");
        return TCL_ERROR;
    }
    own::State &s = own::get(interp);
    own::Capture capture;
    own::Set set(&s, &capture);
    own::push(s, set);
    /* The state goes with the interpreter, which must outlive the pop. */
    Tcl_Preserve(interp);
    int code = Tcl_EvalObjEx(interp, objv[1], 0);
    const Loss loss = own::pop(s, set);
    if (code == TCL_OK) {
        if (loss) {
            code = report(interp, loss);
        } else if (capture.full) {
            code = base::fail(interp, base::kTooLong);
        } else {
            take_result(interp, capture);
        }
    }
    own::release(capture);
    Tcl_Release(interp);
    return code;
}

} // namespace

void create_commands(Tcl_Interp *interp) noexcept {
    Tcl_CreateObjCommand(interp, "::kelto::channel", channel_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::kelto::capture", capture_command, nullptr,
                         nullptr);
}

void bind_at_load(Tcl_Interp *interp) noexcept {
    int mode = 0;
    Tcl_Channel out = Tcl_GetChannel(interp, "stdout", &mode);
    if (out == nullptr) {
        /* No stdout at all: C's standard output is kept. */
        Tcl_ResetResult(interp);
        return;
    }
    ClientData handle = nullptr;
    if ((mode & TCL_WRITABLE) == 0 ||
        (Tcl_GetChannelHandle(out, TCL_WRITABLE, &handle) == TCL_OK &&
         platform::is_stdout_handle(handle))) {
        return;
    }
    own::bind(own::get(interp), out);
}

} // namespace kelto::stream
