/*
 * writer.h --
 *
 *     Writing one command's text to a stream.  A Writer finds the sink that
 *     the interpreter's stream writes to now (streams.h) and holds what
 *     the command's writes need until the command is done, so that its
 *     text reaches the sink whole and each piece costs no locking:
 *
 *     - a file of stdio that no other thread writes (an interpreter's own
 *       file, or any file while the process has one thread): written at
 *       once, inline, with stdio's own buffer;
 *     - a file or C's standard output that other threads write too: the
 *       thread's batch (streams.h);
 *     - a channel: the command's text is kept and handed to the channel in
 *       one call at the command's end, or in pieces of kChunk bytes at the
 *       least for a longer text;
 *     - a capture: appended to its text;
 *     - a refusing sink: nothing is written, and the command fails.
 *
 *     put writes a piece of text; room and commit let a command make its
 *     text in place, where the sink has memory of its own for it, without
 *     a copy.  A file or standard output gets the bytes that text.h says
 *     a text leaves as (a text known to be plain is written as it is); a
 *     channel and a capture get the text as Tcl holds it.
 */

#ifndef KELTO_STREAM_WRITER_H
#define KELTO_STREAM_WRITER_H

#include <atomic>
#include <cstddef>

#include <tcl.h>

#include "../base/pieces.h"
#include "../base/text.h"
#include "../platform/stdio.h"
#include "sink.h"
#include "streams.h"

namespace kelto::stream {

namespace detail {

/*
 * The number of interpreters of the process that have frames of their
 * own (scopes.h).  While it is 0 every writer takes the process's streams
 * at once.
 */
extern std::atomic<int> scoped_interps;

/* The streams of the interpreter's innermost frame, or null for none. */
Streams *frame_streams(Tcl_Interp *interp) noexcept;

/*
 * The interpreter's stdout channel, as a sink that follows it, for text
 * whose C standard output was given up (StdoutSink); null when it has
 * none.  The interpreter's scope holds it.
 */
ChannelSink *stdout_channel(Tcl_Interp *interp) noexcept;

/*
 * Writes text that is not plain to a file of stdio, as text.h says it
 * leaves the package; the caller holds what the file's writes need.
 */
void put_utf8(FILE *file, const char *text, std::size_t length) noexcept;

/* Writes text to a file of stdio: as it is when it is plain. */
inline void put_text(FILE *file, const char *text, std::size_t length,
                     bool plain) noexcept {
    if (plain || base::text::is_plain(text, length)) {
        platform::write_unlocked(text, length, file);
    } else {
        put_utf8(file, text, length);
    }
}

} // namespace detail

/* The streams that the interpreter's commands write to now. */
inline Streams &streams_of(Tcl_Interp *interp) noexcept {
    if (__builtin_expect(
            detail::scoped_interps.load(std::memory_order_relaxed) != 0, 0)) {
        if (Streams *s = detail::frame_streams(interp)) {
            return *s;
        }
    }
    return process_streams();
}

class Writer {
  public:
    /*
     * The longest text that a channel is handed in one call: a command's
     * text up to this long reaches it whole; a longer one in pieces of
     * this length at least.  It is also the most that room gives.
     */
    static constexpr std::size_t kChunk = 65536;

    /* The most that room gives where the sink has no memory of its own. */
    static constexpr std::size_t kRoom = 262144;

    Writer(Tcl_Interp *interp, Slot slot) noexcept : interp_(interp) {
        Streams &streams = streams_of(interp);
        /*
         * With other threads about, a sink of the process's streams may go
         * at any moment: it is looked at only under the batch's lock
         * (begin).
         */
        if (__builtin_expect(platform::single_threaded() || !streams.shared(),
                             1)) {
            Sink *sink = streams.sink(slot);
            FILE *file = sink->inline_file();
            if (__builtin_expect(
                    file != nullptr &&
                        (!sink->shared() || platform::single_threaded()),
                    1)) {
                file_ = file;
                sink_ = sink;
                mode_ = Mode::Inline;
                return;
            }
        }
        begin(streams, slot);
    }
    ~Writer() {
        if (mode_ != Mode::Inline) {
            end();
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void put(const char *text, std::size_t length, bool plain = false) noexcept {
        if (__builtin_expect(mode_ == Mode::Inline, 1)) {
            detail::put_text(file_, text, length, plain);
        } else {
            put_slow(text, length, plain);
        }
    }
    /*
     * The whole of what the command writes, in one piece: the same as
     * put, but a channel is handed it at once, without a copy.
     */
    void put_all(const char *text, std::size_t length, bool plain) noexcept {
        if (__builtin_expect(mode_ == Mode::Inline, 1)) {
            detail::put_text(file_, text, length, plain);
        } else {
            put_all_slow(text, length, plain);
        }
    }

    /*
     * Room for length bytes that the caller fills and then hands on with
     * commit, giving the end of what it wrote: a capture's or a channel's
     * own memory, else a buffer of the thread's (kRoom at most).  Null
     * when a capture cannot hold so much (status then says so).
     */
    char *room(std::size_t length) noexcept;
    void commit(const char *end, bool plain) noexcept;

    /*
     * Whether room is the sink's own memory, which a second call of room
     * makes larger with what was written in it kept, so that nothing is
     * handed on before commit: a capture's text.
     */
    bool room_in_place() const noexcept { return mode_ == Mode::Capture; }

    /*
     * Whether the sink would refuse text that its encoding cannot carry
     * (a channel with Tcl 9's strict profile in another encoding than
     * UTF-8), so that a command that must write nothing of a refused text
     * checks it first, with encodable.
     */
    bool checks_encoding() noexcept;
    /* 0, or the reason the sink's encoding refuses text (EILSEQ). */
    int encodable(const char *text, std::size_t length) noexcept;

    /*
     * TCL_OK, or TCL_ERROR with kWriteError when the command's text was
     * not all written (and kTooLong for a capture that cannot hold it).
     * A channel is handed what is kept for it first.
     */
    int status(Tcl_Interp *interp) noexcept {
        if (__builtin_expect(mode_ == Mode::Inline, 1)) {
            if (!platform::error_unlocked(file_)) {
                return TCL_OK;
            }
        } else if ((mode_ == Mode::Capture ||
                    (mode_ == Mode::Channel && !kept_)) &&
                   error_ == 0) {
            return TCL_OK;
        }
        return status_slow(interp);
    }

    /* What the command lost, for a caller that reports it later. */
    Loss loss() noexcept;

  private:
    enum class Mode : unsigned char {
        Inline,   /* file_ at once, without a lock */
        Batch,    /* the thread's command buffer, for a shared sink */
        Locked,   /* file_, holding everything: too long for a batch */
        Ended,    /* a shared sink's command, in the batch now (sink_ may
                     have gone since: nothing more is read of it) */
        Channel,  /* kept in text_, handed to the channel */
        Capture,  /* appended to the capture */
        Refusing, /* nothing written */
    };

    void begin(Streams &streams, Slot slot) noexcept;
    int status_slow(Tcl_Interp *interp) noexcept;
    void put_slow(const char *text, std::size_t length, bool plain) noexcept;
    void put_all_slow(const char *text, std::size_t length,
                      bool plain) noexcept;
    /* Adds bytes that leave as they are to a shared sink's command. */
    void add(const char *run, std::size_t length) noexcept;
    /*
     * Ends a shared sink's command: its text goes into the batch.  Returns
     * what is lost (end_command).
     */
    Loss end_batch() noexcept;
    /* Hands what is kept to the channel. */
    void send() noexcept;
    void end() noexcept;

    /*
     * Only what the inline path needs is set there; the rest is set by
     * begin, for the other modes.
     */
    Tcl_Interp *interp_;
    Mode mode_;
    FILE *file_;
    Sink *sink_;
    /* The streams and stream of a shared sink's command. */
    Streams *streams_;
    Slot slot_;
    /* Where the room that the caller fills begins, in a capture. */
    char *room_at_;
    /*
     * For a channel, where in the kept text the room begins, while it is
     * not committed: what is beyond is not the command's.
     */
    std::size_t room_offset_;
    bool room_open_;
    /* A channel's text, kept, and whether it is all plain. */
    bool kept_;
    bool kept_plain_;
    /* The reason of a failure, 0 while none (-1 a full capture). */
    int error_;
    union {
        Tcl_DString text_; /* with Mode::Channel */
    };
};

/* Frees the calling thread's buffer for Writer::room, as it ends. */
void release_thread_room() noexcept;

template <std::size_t N>
inline void put_piece(Writer &w, const char (&text)[N]) noexcept {
    if constexpr (N > 1) {
        w.put(text, N - 1, true);
    }
}
inline void put_piece(Writer &w, const base::Piece &p) noexcept {
    if (p.length != 0) {
        w.put(p.text, p.length, p.plain);
    }
}

/* Longest text that write_pieces gathers on the stack. */
constexpr std::size_t kGatherLimit = 512;

/*
 * Writes the pieces to the slot's stream and returns the command's status
 * (TCL_OK, or TCL_ERROR with kWriteError when the stream is in error).  A
 * short text is gathered and handed on in one call, which costs far less
 * than one call per piece; a long one goes piece by piece, all under what
 * the one Writer holds.
 */
template <typename... P>
int write_pieces(Tcl_Interp *interp, Slot slot, const P &...pieces) noexcept {
    const std::size_t total = (base::piece_length(pieces) + ...);
    Writer w(interp, slot);
    if (total <= kGatherLimit) {
        char buffer[kGatherLimit];
        char *out = buffer;
        ((out = base::copy_piece(out, pieces)), ...);
        w.put_all(buffer, total, (base::piece_plain(pieces) && ...));
    } else {
        (put_piece(w, pieces), ...);
    }
    return w.status(interp);
}

/*
 * For a command whose output is made as it is written, too long to
 * gather first: calls write with a Writer on the slot's stream, so that
 * everything it puts reaches the stream whole, and returns the command's
 * status as write_pieces does.
 */
template <typename F>
int write_with(Tcl_Interp *interp, Slot slot, F &&write) noexcept {
    Writer w(interp, slot);
    write(w);
    return w.status(interp);
}

/*
 * Writes the one argument of a command between two fixed texts to the
 * document stream; a command called without it writes nothing.  The
 * argument count has been checked against the command's limit.
 */
template <std::size_t B, std::size_t A>
inline int write_between(Tcl_Interp *interp, int argc, const char *argv[],
                         const char (&before)[B],
                         const char (&after)[A]) noexcept {
    if (argc < 2) {
        return TCL_OK;
    }
    return write_pieces(interp, Slot::Document, before,
                        base::Piece::measured(argv[1]), after);
}

} // namespace kelto::stream

#endif
