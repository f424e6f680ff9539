/*
 * own.cpp --
 *
 *     The streams of an interpreter of its own (own.h): their state, the
 *     writes that reach a channel, a capture or a file of theirs, and what
 *     becomes of them when the script ends, the interpreter is deleted or
 *     the process ends.
 */

#include "own.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "../platform/files.h"
#include "../platform/stdio.h"

namespace kelto::stream {

std::atomic<int> detail::own_interps{0};

namespace own {

namespace {

/* The key of the state in the interpreter's associated data. */
constexpr const char kKey[] = "kelto::streams";

/* Rivet's command that ends a page before its end (see end_script). */
constexpr const char kAbortPage[] = "::rivet::abort_page";

/* The stdio buffer of a file of an interpreter's own, as a shared one's. */
constexpr std::size_t kFileBuffer = 65536;

/*
 * The longest text that a writer keeps for a channel, and that one call
 * hands to Tcl_WriteChars: a Tcl 8 length is an int.
 */
constexpr std::size_t kChunk = std::size_t(1) << 30;

/*
 * What each thread knows: the interpreter it looked up last with its
 * state (null when it has none), and every state of its interpreters.
 * A writer of a bound interpreter thus finds its streams with one
 * comparison.  Only the thread itself reads or changes its entry.
 */
struct ThreadStreams {
    Tcl_Interp *interp;
    State *state;
    State *states;
};
thread_local ThreadStreams here = {nullptr, nullptr, nullptr};

std::atomic<bool> lost_any{false};

/* The reason of the first failure seen on a file, or now the first. */
int first_error(int &seen, int now) noexcept {
    if (seen == 0) {
        seen = now != 0 ? now : EIO;
    }
    return seen;
}

/* Chooses the top set after a change, and counts the interpreter. */
void retop(State &s) noexcept {
    Set *top = s.captures != nullptr ? s.captures
               : s.bound             ? &s.base
                                     : nullptr;
    if (top != nullptr && s.top == nullptr) {
        detail::own_interps.fetch_add(1, std::memory_order_relaxed);
    } else if (top == nullptr && s.top != nullptr) {
        detail::own_interps.fetch_sub(1, std::memory_order_relaxed);
    }
    s.top = top;
}

/* Flushes and closes the file of the target; what was lost. */
Loss close_target(Target &t) noexcept {
    if (t.file == nullptr) {
        return {};
    }
    int error = 0;
    if (t.staged) {
        /* Given up before its commit: nothing of it was promised. */
        discard(t.file, t.staged);
    } else {
        error = finish_file(t.file);
    }
    t.file = nullptr;
    std::free(t.buffer);
    t.buffer = nullptr;
    if (error == 0) {
        return {};
    }
    note_loss();
    return {true, first_error(t.error, error), t.path, std::string()};
}

Loss close_files(Set &set) noexcept {
    Loss loss = close_target(set.targets[0]);
    loss.add(close_target(set.targets[1]));
    return loss;
}

/* Every file of the interpreter's sets. */
Loss close_all(State &s) noexcept {
    Loss loss = close_files(s.base);
    for (Set *c = s.captures; c != nullptr; c = c->below) {
        loss.add(close_files(*c));
    }
    return loss;
}

/* A loss on the state's channel, for the reason error. */
Loss channel_loss(const State &s, int error) noexcept {
    note_loss();
    return {true, error, std::string(), s.name};
}

/*
 * Hands text to the state's channel as puts -nonewline would: 0, or the
 * reason it failed (EBADF once the channel was closed).
 */
int channel_write(State &s, const char *text, std::size_t length) noexcept {
    while (length > 0) {
        /* The channel is read again each time: a reflected channel's
         * handler may have closed it. */
        if (s.channel == nullptr) {
            return EBADF;
        }
        std::size_t n = length;
        if (n > kChunk) {
            /* Cut before a character, never inside one. */
            n = kChunk;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
                --n;
            }
        }
        if (Tcl_WriteChars(s.channel, text, static_cast<Tcl_Size>(n)) < 0) {
            const int error = Tcl_GetErrno();
            return error != 0 ? error : EIO;
        }
        text += n;
        length -= n;
    }
    return 0;
}

/* Appends text to a capture; false when it cannot hold it. */
bool capture_put(Capture &c, const char *text, std::size_t length) noexcept {
    if (c.full || length > tcl::kSizeMax - c.length) {
        c.full = true;
        return false;
    }
    const std::size_t need = c.length + length + 1;
    if (need > c.room) {
        std::size_t room = c.room < 4096 ? 4096 : c.room;
        while (room < need) {
            room = room > tcl::kSizeMax / 2 ? tcl::kSizeMax + 1 : room * 2;
        }
        char *data = static_cast<char *>(Tcl_AttemptRealloc(c.data, room));
        if (data == nullptr) {
            c.full = true;
            return false;
        }
        c.data = data;
        c.room = room;
    }
    std::memcpy(c.data + c.length, text, length);
    c.length += length;
    return true;
}

/* Writes what the writer keeps for its channel. */
void commit(detail::OwnWrite &w) noexcept {
    if (!w.pending) {
        return;
    }
    State &s = *w.target->set->state;
    const int error =
        channel_write(s, Tcl_DStringValue(&w.text),
                      static_cast<std::size_t>(Tcl_DStringLength(&w.text)));
    if (error != 0 && w.error == 0) {
        w.error = error;
    }
    Tcl_DStringFree(&w.text);
    w.pending = false;
}

/* Commits, then what the writer's command lost. */
Loss finish_write(detail::OwnWrite &w) noexcept {
    commit(w);
    Target &t = *w.target;
    if (w.error == 0 && t.file != nullptr &&
        platform::error_unlocked(t.file)) {
        w.error = first_error(t.error, errno);
    }
    if (w.error == 0 || w.error == detail::kCaptureFull) {
        return {};
    }
    if (t.file != nullptr) {
        note_loss();
        return {true, w.error, t.path, std::string()};
    }
    return channel_loss(*t.set->state, w.error);
}

void unlink_state(State &s) noexcept {
    for (State **p = &here.states; *p != nullptr; p = &(*p)->next) {
        if (*p == &s) {
            *p = s.next;
            break;
        }
    }
    if (here.interp == s.interp) {
        here.interp = nullptr;
        here.state = nullptr;
    }
}

/* The channel of a binding was closed: later writes fail cleanly. */
void channel_closed(ClientData data) noexcept {
    static_cast<State *>(data)->channel = nullptr;
}

void forget_channel(State &s) noexcept {
    if (s.channel != nullptr) {
        Tcl_DeleteCloseHandler(s.channel, channel_closed, &s);
        s.channel = nullptr;
    }
}

/*
 * The interpreter is being deleted: its files are flushed and closed.  Its
 * channel is the script's, and Tcl closes it if nobody else holds it.
 * Nobody can be told of a loss now, so it goes to standard error.
 */
void delete_state(ClientData data, Tcl_Interp *) noexcept {
    State *s = static_cast<State *>(data);
    if (close_all(*s)) {
        base::print_error(base::kWriteError);
    }
    forget_channel(*s);
    s->bound = false;
    s->captures = nullptr;
    retop(*s);
    unlink_state(*s);
    delete s;
}

} // namespace

State *find(Tcl_Interp *interp) noexcept {
    if (here.interp != interp) {
        here.state =
            static_cast<State *>(Tcl_GetAssocData(interp, kKey, nullptr));
        here.interp = interp;
    }
    return here.state;
}

State &get(Tcl_Interp *interp) noexcept {
    if (State *s = find(interp)) {
        return *s;
    }
    State *s = new State(interp);
    Tcl_SetAssocData(interp, kKey, delete_state, s);
    s->next = here.states;
    here.states = s;
    here.interp = interp;
    here.state = s;
    return *s;
}

bool holds_file(const Set &set, Slot slot) noexcept {
    return set.targets[static_cast<int>(slot)].file != nullptr;
}

bool holds_path(const Set &set, Slot slot, const char *path) noexcept {
    FILE *f = set.targets[static_cast<int>(slot)].file;
    return f != nullptr && platform::same_file(f, path);
}

namespace {

/* Gives the target the file f that opened path, or none. */
void take_file(Target &t, FILE *f, const std::string &path) noexcept {
    if (f != nullptr) {
        t.buffer = static_cast<char *>(std::malloc(kFileBuffer));
        if (t.buffer != nullptr) {
            setvbuf(f, t.buffer, _IOFBF, kFileBuffer);
        }
        t.path = path;
    } else {
        t.path.clear();
    }
    t.error = 0;
    t.file = f;
}

} // namespace

OpenOutcome open(Set &set, Slot slot, const char *path, Links links) noexcept {
    const int i = static_cast<int>(slot);
    const Target &theirs = set.targets[1 - i];
    if (theirs.file != nullptr &&
        (platform::same_file(theirs.file, path) ||
         (theirs.staged && names_final(theirs.staged, path)))) {
        return {false, true, 0, {}};
    }
    Target &t = set.targets[i];
    Loss earlier = close_target(t);
    FILE *f = platform::open_for_writing(path, links);
    const int error = f == nullptr ? errno : 0;
    take_file(t, f, path);
    return {f != nullptr, false, error, std::move(earlier)};
}

OpenOutcome open_staged(Set &set, Slot slot, Staged staged,
                        const TempKind &kind, Links links) noexcept {
    const int i = static_cast<int>(slot);
    FILE *theirs = set.targets[1 - i].file;
    if (theirs != nullptr &&
        platform::same_file(theirs, staged.absolute.c_str())) {
        return {false, true, 0, {}};
    }
    Target &t = set.targets[i];
    Loss earlier = close_target(t);
    int error = 0;
    FILE *f = create_staged(staged, kind, links, error);
    take_file(t, f, staged.final);
    if (f != nullptr) {
        t.staged = std::move(staged);
    }
    return {f != nullptr, false, error, std::move(earlier)};
}

Commit commit_staged(Set &set, Slot slot) noexcept {
    Target &t = set.targets[static_cast<int>(slot)];
    if (t.file == nullptr || !t.staged) {
        return {};
    }
    Commit c;
    c.held = true;
    c.staged = std::move(t.staged);
    t.staged = Staged();
    if (const int error = commit(t.file, c.staged)) {
        note_loss();
        c.loss = {true, first_error(t.error, error), c.staged.final,
                  std::string()};
    }
    t.file = nullptr;
    std::free(t.buffer);
    t.buffer = nullptr;
    return c;
}

Loss close(Set &set, Slot slot) noexcept {
    Target &t = set.targets[static_cast<int>(slot)];
    if (t.file == nullptr) {
        return flush_out(set);
    }
    return close_target(t);
}

Loss flush_out(const Set &set) noexcept {
    if (set.capture != nullptr) {
        return {};
    }
    const State &s = *set.state;
    if (s.channel == nullptr) {
        return channel_loss(s, EBADF);
    }
    if (Tcl_Flush(s.channel) != TCL_OK) {
        const int error = Tcl_GetErrno();
        return channel_loss(s, error != 0 ? error : EIO);
    }
    return {};
}

int end_script(Tcl_Interp *interp, State &s, bool lost) noexcept {
    Loss loss = close_all(s);
    if (s.bound) {
        loss.add(flush_out(s.base));
    }
    if (lost || loss) {
        note_loss();
    }
    /* A loss anywhere before ends the process with status 1 all the same. */
    lost = any_loss();
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, kAbortPage, &info)) {
        /*
         * Rivet's exit ends the child process before Apache has finished
         * the response, so that the client sees it cut off: a page ends
         * as Rivet ends an aborted page instead, and the child serves on.
         * The log is told of a loss.
         */
        if (lost) {
            base::print_error(base::kWriteError);
        }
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

void bind(State &s, Tcl_Channel channel) noexcept {
    if (s.bound && s.channel == channel) {
        return;
    }
    forget_channel(s);
    s.channel = channel;
    s.name = Tcl_GetChannelName(channel);
    Tcl_CreateCloseHandler(channel, channel_closed, &s);
    s.bound = true;
    retop(s);
}

Loss unbind(State &s) noexcept {
    Loss loss = close_files(s.base);
    forget_channel(s);
    s.name.clear();
    s.bound = false;
    retop(s);
    return loss;
}

void push(State &s, Set &set) noexcept {
    set.below = s.captures;
    s.captures = &set;
    retop(s);
}

Loss pop(State &s, Set &set) noexcept {
    Loss loss = close_files(set);
    s.captures = set.below;
    retop(s);
    return loss;
}

void release(Capture &c) noexcept {
    Tcl_Free(c.data);
    c.data = nullptr;
    c.length = c.room = 0;
}

void finish_thread() noexcept {
    for (State *s = here.states; s != nullptr; s = s->next) {
        close_all(*s);
        if (s->bound && s->channel != nullptr) {
            flush_out(s->base);
        }
    }
}

bool any_loss() noexcept { return lost_any.load(std::memory_order_relaxed); }

void note_loss() noexcept { lost_any.store(true, std::memory_order_relaxed); }

} // namespace own

detail::Target *detail::own_target(Tcl_Interp *interp, Slot slot) noexcept {
    own::State *s = own::find(interp);
    if (s == nullptr || s->top == nullptr) {
        return nullptr;
    }
    return &s->top->targets[static_cast<int>(slot)];
}

void detail::own_put(OwnWrite &w, const char *text, std::size_t length,
                     bool plain) noexcept {
    Target &t = *w.target;
    if (t.file != nullptr) {
        put_text(t.file, text, length, plain);
    } else if (own::Capture *c = t.set->capture) {
        if (!own::capture_put(*c, text, length)) {
            w.error = kCaptureFull;
        }
    } else {
        const std::size_t kept =
            w.pending ? static_cast<std::size_t>(Tcl_DStringLength(&w.text))
                      : 0;
        if (length > own::kChunk - kept) {
            /* Too long to keep: what is kept goes first, then this. */
            own::commit(w);
            const int error = own::channel_write(*t.set->state, text, length);
            if (error != 0 && w.error == 0) {
                w.error = error;
            }
            return;
        }
        if (!w.pending) {
            Tcl_DStringInit(&w.text);
            w.pending = true;
        }
        Tcl_DStringAppend(&w.text, text, static_cast<Tcl_Size>(length));
    }
}

void detail::own_put_all(OwnWrite &w, const char *text, std::size_t length,
                         bool plain) noexcept {
    Target &t = *w.target;
    if (t.file != nullptr || t.set->capture != nullptr || w.pending) {
        own_put(w, text, length, plain);
        return;
    }
    const int error = own::channel_write(*t.set->state, text, length);
    if (error != 0 && w.error == 0) {
        w.error = error;
    }
}

int detail::own_status(Tcl_Interp *interp, OwnWrite &w) noexcept {
    Loss loss = own::finish_write(w);
    if (loss) {
        return report(interp, loss);
    }
    if (w.error == kCaptureFull) {
        return base::fail(interp, base::kTooLong);
    }
    return TCL_OK;
}

Loss detail::own_loss(OwnWrite &w) noexcept { return own::finish_write(w); }

void detail::own_end(OwnWrite &w) noexcept {
    if (w.pending) {
        own::commit(w);
        if (w.error > 0) {
            own::note_loss();
        }
    }
}

} // namespace kelto::stream
