/*
 * scopes.cpp --
 *
 *     The scope of each interpreter (scopes.h): its frames, the lookup
 *     that every writer of an interpreter with frames makes, and what is
 *     looked up about the interpreter's stdout.
 */

#include "scopes.h"

#include <atomic>

#include "../platform/stdio.h"
#include "process.h"
#include "writer.h"

namespace kelto::stream {

std::atomic<int> detail::scoped_interps{0};

namespace {

/* The key of the scope in the interpreter's associated data. */
constexpr const char kKey[] = "kelto::scope";

/*
 * What each thread knows: the interpreter it looked up last with its
 * scope (null when it has none), and every scope of its interpreters.
 * A writer thus finds its interpreter's streams with one comparison.
 * Only the thread itself reads or changes its entry.
 */
struct ThreadScopes {
    Tcl_Interp *interp;
    Scope *scope;
    Scope *scopes;
};
thread_local ThreadScopes here = {nullptr, nullptr, nullptr};

/*
 * The scope's top frame becomes frame; the interpreter is counted in
 * detail::scoped_interps while it has a frame.
 */
void set_top(Scope &scope, Frame *frame) noexcept {
    if (frame != nullptr && scope.top == nullptr) {
        detail::scoped_interps.fetch_add(1, std::memory_order_relaxed);
    } else if (frame == nullptr && scope.top != nullptr) {
        detail::scoped_interps.fetch_sub(1, std::memory_order_relaxed);
    }
    scope.top = frame;
}

/*
 * delete_scope --
 *
 *     The delete procedure of the scope's associated data: the
 *     interpreter is being deleted.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     Pops every frame, whose files are flushed and closed.  Its channels
 *     are the script's, and Tcl closes them if nobody else holds them.
 *     Nobody can be told of a loss now: it is untold (report_untold).
 *     The scope leaves the thread's list and is freed.
 */
void delete_scope(ClientData data, Tcl_Interp *) noexcept {
    Scope *scope = static_cast<Scope *>(data);
    Loss lost;
    while (scope->top != nullptr) {
        lost.add(pop_frame(*scope, scope->top));
    }
    if (lost) {
        report_untold(lost);
    }
    for (Scope **p = &here.scopes; *p != nullptr; p = &(*p)->next) {
        if (*p == scope) {
            *p = scope->next;
            break;
        }
    }
    if (here.interp == scope->interp) {
        here.interp = nullptr;
        here.scope = nullptr;
    }
    delete scope;
}

} // namespace

Frame::Frame(Kind k, Sink *out) noexcept
    : kind(k), streams(out, false), began(out) {
    began->hold();
}

Frame::~Frame() { began->release(); }

Scope::~Scope() {
    if (stdout_channel != nullptr) {
        stdout_channel->release();
    }
}

Scope *find_scope(Tcl_Interp *interp) noexcept {
    if (here.interp != interp) {
        here.scope =
            static_cast<Scope *>(Tcl_GetAssocData(interp, kKey, nullptr));
        here.interp = interp;
    }
    return here.scope;
}

Scope &get_scope(Tcl_Interp *interp) noexcept {
    if (Scope *scope = find_scope(interp)) {
        return *scope;
    }
    auto *scope = new Scope(interp);
    Tcl_SetAssocData(interp, kKey, delete_scope, scope);
    scope->next = here.scopes;
    here.scopes = scope;
    here.interp = interp;
    here.scope = scope;
    watch_thread();
    return *scope;
}

Scope *thread_scopes() noexcept { return here.scopes; }

Streams *detail::frame_streams(Tcl_Interp *interp) noexcept {
    Scope *scope = find_scope(interp);
    return scope != nullptr && scope->top != nullptr ? &scope->top->streams
                                                     : nullptr;
}

ChannelSink *detail::stdout_channel(Tcl_Interp *interp) noexcept {
    Scope &scope = get_scope(interp);
    if (scope.stdout_channel == nullptr) {
        Tcl_Channel out = interp_stdout(interp);
        if (out == nullptr) {
            return nullptr;
        }
        scope.stdout_channel =
            ChannelSink::make(interp, out, ChannelSink::Follow::Stdout);
    }
    return scope.stdout_channel;
}

Sink *current_out(Scope &scope) noexcept {
    Sink *out = scope.top != nullptr ? scope.top->streams.out()
                                     : &StdoutSink::get();
    if (out == &StdoutSink::get() && !writes_process_stdout(scope.interp)) {
        /* The interpreter's stdout is another channel now: that one. */
        if (Tcl_Channel channel = interp_stdout(scope.interp)) {
            return ChannelSink::make(scope.interp, channel,
                                     ChannelSink::Follow::Stdout);
        }
    }
    out->hold();
    return out;
}

Frame *push_frame(Scope &scope, Frame::Kind kind, Sink *out) noexcept {
    auto *frame = new Frame(kind, out);
    if (kind == Frame::Kind::Binding && scope.top != nullptr) {
        Frame *bottom = scope.top;
        while (bottom->below != nullptr) {
            bottom = bottom->below;
        }
        bottom->below = frame;
        return frame;
    }
    frame->below = scope.top;
    set_top(scope, frame);
    return frame;
}

Loss pop_frame(Scope &scope, Frame *frame) noexcept {
    if (scope.top == frame) {
        set_top(scope, frame->below);
    } else {
        for (Frame *f = scope.top; f != nullptr; f = f->below) {
            if (f->below == frame) {
                f->below = frame->below;
                break;
            }
        }
    }
    Loss lost = frame->streams.finish();
    delete frame;
    return lost;
}

Loss finish_frame(Frame *frame, bool flush) noexcept {
    Loss lost = frame->streams.finish();
    Sink *out = frame->streams.out();
    if (flush && out->kind() == Sink::Kind::Channel &&
        !static_cast<ChannelSink *>(out)->gone()) {
        lost.add(frame->streams.flush_out());
    }
    return lost;
}

Frame *binding_frame(Scope &scope) noexcept {
    for (Frame *f = scope.top; f != nullptr; f = f->below) {
        if (f->binds()) {
            return f;
        }
    }
    return nullptr;
}

Tcl_Channel interp_stdout(Tcl_Interp *interp) noexcept {
    return writable_channel(interp, "stdout");
}

bool writes_process_stdout(Tcl_Interp *interp) noexcept {
    if (StdoutSink::get().moved()) {
        return false;
    }
    int mode = 0;
    Tcl_Channel out = Tcl_GetChannel(interp, "stdout", &mode);
    if (out == nullptr) {
        /* No stdout at all: C's standard output is kept. */
        Tcl_ResetResult(interp);
        return true;
    }
    if ((mode & TCL_WRITABLE) == 0) {
        return true;
    }
    /*
     * A channel without handles of the system (a reflected one) is never
     * C's standard output; asking it for one would leave an error on it,
     * which its close would report.
     */
    if (Tcl_ChannelGetHandleProc(Tcl_GetChannelType(out)) == nullptr) {
        return false;
    }
    ClientData handle = nullptr;
    return Tcl_GetChannelHandle(out, TCL_WRITABLE, &handle) == TCL_OK &&
           platform::is_stdout_handle(handle);
}

namespace {

/* The channel that watch_stdout watches in this thread, or null. */
thread_local Tcl_Channel watched_stdout = nullptr;

/*
 * stdout_closing --
 *
 *     The close handler of the watched stdout channel.
 *
 * Results:
 *     None.
 *
 * Side effects:
 *     C's standard output gives up its descriptor (give_up_stdout); a
 *     loss in its last flush is untold.
 */
void stdout_closing(ClientData) noexcept {
    watched_stdout = nullptr;
    report_untold(give_up_stdout());
}

} // namespace

void unwatch_stdout() noexcept {
    if (watched_stdout != nullptr) {
        Tcl_DeleteCloseHandler(watched_stdout, stdout_closing, nullptr);
        watched_stdout = nullptr;
    }
}

void watch_stdout() noexcept {
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    if (out == nullptr || out == watched_stdout) {
        return;
    }
    ClientData handle = nullptr;
    if (Tcl_ChannelGetHandleProc(Tcl_GetChannelType(out)) == nullptr ||
        Tcl_GetChannelHandle(out, TCL_WRITABLE, &handle) != TCL_OK ||
        !platform::is_stdout_handle(handle)) {
        return;
    }
    unwatch_stdout();
    watched_stdout = out;
    Tcl_CreateCloseHandler(out, stdout_closing, nullptr);
}

} // namespace kelto::stream
