/*
 * own.h --
 *
 *     The streams of one interpreter of its own.  An interpreter gets them
 *     from kelto::channel (or from Kelto_Init, when its stdout channel is
 *     not the process's standard output) and from kelto::capture; from
 *     then on its commands write there and nowhere else, and no other
 *     interpreter or thread sees them.
 *
 *     A stream set is what the shared streams are for the process: a
 *     document slot and a procedure slot, each on a file that the set
 *     opened or on the set's standard output.  The standard output of the
 *     interpreter's binding (its base set) is a Tcl channel; that of a
 *     capture is a text in memory.  Captures stack above the base set, the
 *     innermost on top, and the top set is the one that the commands use;
 *     an interpreter with neither binding nor capture uses the shared
 *     streams.
 *
 *     The state lives in the interpreter's associated data and goes with
 *     it; only the interpreter's own thread ever touches it, so it takes
 *     no lock.
 */

#ifndef KELTO_STREAM_OWN_H
#define KELTO_STREAM_OWN_H

#include <cstddef>
#include <cstdio>
#include <string>

#include <tcl.h>

#include "stream.h"

namespace kelto::stream::own {

struct Set;
struct State;

/*
 * A capture's text, in Tcl's memory, so that it becomes the command's
 * result without a copy.
 */
struct Capture {
    char *data = nullptr;
    std::size_t length = 0;
    std::size_t room = 0;
    /* Set when a write would have made it longer than a Tcl value. */
    bool full = false;
};

} // namespace kelto::stream::own

namespace kelto::stream::detail {

/* One slot of a stream set. */
struct Target {
    own::Set *set = nullptr;
    /* The file the slot holds, or null for the set's standard output. */
    FILE *file = nullptr;
    /* The stdio buffer of file, the path that opened it, and the reason
     * of the first failure seen on it (0 for none yet). */
    char *buffer = nullptr;
    std::string path;
    int error = 0;
    /* Set when file is a staged file (stream.h: open_staged). */
    Staged staged;
};

} // namespace kelto::stream::detail

namespace kelto::stream::own {

using detail::Target;

struct Set {
    explicit Set(State *s, Capture *c = nullptr) noexcept
        : state(s), capture(c) {
        targets[0].set = this;
        targets[1].set = this;
    }
    Set(const Set &) = delete;
    Set &operator=(const Set &) = delete;

    State *state;
    /* Indexed by Slot. */
    Target targets[2];
    /* The standard output of a capture; null for the binding's channel. */
    Capture *capture;
    /* The capture set below this one, for a capture set. */
    Set *below = nullptr;
};

struct State {
    explicit State(Tcl_Interp *i) noexcept : interp(i), base(this) {}
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    Tcl_Interp *interp;
    /* The binding: its streams, whether there is one, and its channel,
     * which is null once the channel was closed under it. */
    Set base;
    bool bound = false;
    Tcl_Channel channel = nullptr;
    std::string name;
    /* The innermost capture, or null. */
    Set *captures = nullptr;
    /* The set the commands use: the innermost capture, else the binding's,
     * else null for the shared streams. */
    Set *top = nullptr;
    /* The next state of the same thread, for the end of the process. */
    State *next = nullptr;
};

/*
 * The interpreter's state, or null when it never had streams of its own.
 * Looked up once per thread and interpreter, then remembered.
 */
State *find(Tcl_Interp *interp) noexcept;

/* The interpreter's state, made when it has none yet. */
State &get(Tcl_Interp *interp) noexcept;

/* The set the interpreter's commands use, or null for the shared streams. */
inline Set *current(Tcl_Interp *interp) noexcept {
    if (detail::own_interps.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    State *s = find(interp);
    return s != nullptr ? s->top : nullptr;
}

/* The operations of stream.h, on one set. */
bool holds_file(const Set &set, Slot slot) noexcept;
bool holds_path(const Set &set, Slot slot, const char *path) noexcept;
OpenOutcome open(Set &set, Slot slot, const char *path, Links links) noexcept;
OpenOutcome open_staged(Set &set, Slot slot, Staged staged,
                        const TempKind &kind, Links links) noexcept;
Commit commit_staged(Set &set, Slot slot) noexcept;
Loss close(Set &set, Slot slot) noexcept;
/* Flushes the set's standard output: its channel; a capture needs none. */
Loss flush_out(const Set &set) noexcept;
int end_script(Tcl_Interp *interp, State &s, bool lost) noexcept;

/*
 * Binds the interpreter to the channel, which becomes the standard output
 * of its streams; an interpreter that was bound keeps its files.
 */
void bind(State &s, Tcl_Channel channel) noexcept;

/* Ends the binding: its files flushed and closed.  Returns what was lost. */
Loss unbind(State &s) noexcept;

/* Puts a capture's set on top of the interpreter's streams. */
void push(State &s, Set &set) noexcept;

/* Takes it off again, its files flushed and closed; what was lost. */
Loss pop(State &s, Set &set) noexcept;

/* Frees a capture's text. */
void release(Capture &c) noexcept;

/*
 * Flushes and closes the files of every interpreter of the calling
 * thread and flushes their channels, for the end of the process.  A loss
 * is noted (see any_loss).
 */
void finish_thread() noexcept;

/* Whether anything written to streams of an interpreter's own was lost. */
bool any_loss() noexcept;

/* Notes such a loss. */
void note_loss() noexcept;

} // namespace kelto::stream::own

#endif
