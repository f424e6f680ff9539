/*
 * writer.h --
 *
 *     Writing one command's text to a stream.  A Writer, on the C stack
 *     for the length of one command, finds the sink that the
 *     interpreter's stream writes to now (streams.h) and keeps the
 *     command's text together until the command is done, so that it
 *     reaches the sink whole and each piece costs no lock:
 *
 *     - a file of stdio that no other thread writes (an interpreter's own
 *       file, or any file while the process has one thread): written at
 *       once, inline, into the file's stdio buffer;
 *     - a file or C's standard output that other threads write too: the
 *       thread's batch (streams.h), or for a text too long for one,
 *       everything held while it is written;
 *     - a channel: the command's text is kept and handed to the channel in
 *       one call at the command's end; a longer text than kChunk takes
 *       several;
 *     - a capture: appended to its text;
 *     - C's standard output after it gave up its descriptor: the
 *       interpreter's stdout channel, as a channel, or nothing (EBADF);
 *     - a refusing sink: nothing is written, and the command fails.
 *
 *     put writes a piece of text; room and commit let a command make its
 *     text in place: in a capture's text or a channel's kept text, without
 *     a copy, else in a buffer of the thread's that commit then puts.  A
 *     file or standard output gets the bytes that text.h says a text
 *     leaves as (a text known to be plain is written as it is); a channel
 *     and a capture get the text in Tcl's own form.  status ends the command
 *     and says whether its text was all written.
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
 * whose C standard output gave up its descriptor (StdoutSink); null when
 * it has none.  The interpreter's scope holds it: the scope and the sink
 * are made when first needed.
 */
ChannelSink *stdout_channel(Tcl_Interp *interp) noexcept;

/*
 * Writes text that is not plain to a file of stdio, as text.h says it
 * leaves the package, through stdio's unlocked calls: no other thread
 * writes the file meanwhile (see the inline case above).
 */
void put_utf8(FILE *file, const char *text, std::size_t length) noexcept;

/* Writes text to a file of stdio, as put_utf8 does: as it is when plain. */
inline void put_text(FILE *file, const char *text, std::size_t length,
                     bool plain) noexcept {
    if (plain || base::text::is_plain(text, length)) {
        platform::write_unlocked(text, length, file);
    } else {
        put_utf8(file, text, length);
    }
}

} // namespace detail

/*
 * The streams that the interpreter's commands write to now: its innermost
 * frame's, else the process's.
 */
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
     * How much text is kept for a channel: a command whose text is put in
     * pieces and is no longer than this reaches the channel in one call.
     * What is kept goes first whenever the next piece or room would make
     * it longer, and a piece of this length or more goes by itself.
     */
    static constexpr std::size_t kChunk = 65536;

    /*
     * The most that a caller may ask of room where room_in_place is false:
     * the thread's buffer for room is this long.
     */
    static constexpr std::size_t kRoom = 262144;

    /*
     * Finds the sink of the stream, as the opening says; only the inline
     * case is decided here, the rest in begin.
     */
    Writer(Tcl_Interp *interp, Slot slot) noexcept : interp_(interp) {
        Streams &streams = streams_of(interp);
        /*
         * With other threads about, a sink of the process's streams may go
         * at any moment: it is not used before the command's end, which
         * looks under the batch's lock (begin, end_command).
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
    /* Ends the command (end), unless it was written inline. */
    ~Writer() {
        if (mode_ != Mode::Inline) {
            end();
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    /* Writes a piece of text; plain: known to be plain (text.h). */
    void put(const char *text, std::size_t length, bool plain = false) noexcept {
        if (__builtin_expect(mode_ == Mode::Inline, 1)) {
            detail::put_text(file_, text, length, plain);
        } else {
            put_slow(text, length, plain);
        }
    }
    /*
     * The whole of what the command writes, in one piece: the same as
     * put, but a channel that nothing was kept for is handed it at once,
     * without a copy.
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
     * commit, giving the end of what it wrote: at the end of a capture's
     * text or of a channel's kept text (which is first handed on when the
     * room would make it longer than kChunk), else the thread's buffer
     * (kRoom at most).  Null only when a capture cannot grow so far
     * (status then says so).
     */
    char *room(std::size_t length) noexcept;
    /*
     * Adds what was written at room, up to end, to the command's text: to
     * the capture or the kept text (handed on once it is kChunk or
     * longer), or, from the thread's buffer, as put does.
     */
    void commit(const char *end, bool plain) noexcept;

    /*
     * Whether room is the sink's own memory, which a second call of room
     * makes larger with what was written in it kept, so that nothing is
     * handed on before commit: a capture's text.
     */
    bool room_in_place() const noexcept { return mode_ == Mode::Capture; }

    /*
     * Whether writing text that the sink's encoding cannot carry fails (a
     * channel with Tcl 9's strict profile in another encoding than UTF-8),
     * so that a command that must write nothing of such a text checks it
     * first, with encodable.
     */
    bool checks_encoding() noexcept;
    /*
     * 0, or the reason the sink's encoding cannot carry text (EILSEQ),
     * which then becomes the command's failure (status).
     */
    int encodable(const char *text, std::size_t length) noexcept;

    /*
     * Writer::status --
     *
     *     The command's status, for its handler to return.
     *
     * Results:
     *     TCL_OK; or TCL_ERROR, with kWriteError reported (report) when
     *     the command's text or earlier text of its sink was lost or
     *     refused, or with kTooLong when a capture cannot take the text.
     *
     * Side effects:
     *     A channel is handed what is kept for it; a command on a shared
     *     sink ends here (end_command), so that anything put after it is a
     *     command of its own.  A loss marks the sink told.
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

    /*
     * What the command lost, for a caller that reports it later; status
     * without the report, with the same side effects.
     */
    Loss loss() noexcept;

  private:
    enum class Mode : unsigned char {
        Inline,   /* file_ at once, without a lock */
        Batch,    /* the thread's command buffer, for a shared sink */
        Locked,   /* write_exclusive, holding everything: too long a text */
        Ended,    /* a shared sink's command, in the batch now (sink_ may
                     have gone since: nothing more is read of it) */
        Channel,  /* kept in text_, handed to the channel */
        Capture,  /* appended to the capture */
        Refusing, /* nothing written */
    };

    /* Sets the writer up for a mode other than Inline (see the opening). */
    void begin(Streams &streams, Slot slot) noexcept;
    /* The rest of status, put and put_all, off the inline path. */
    int status_slow(Tcl_Interp *interp) noexcept;
    void put_slow(const char *text, std::size_t length, bool plain) noexcept;
    void put_all_slow(const char *text, std::size_t length,
                      bool plain) noexcept;
    /*
     * Adds bytes that leave as they are to a shared sink's command; a
     * command that outgrows the batch goes on holding everything
     * (begin_exclusive), or is refused.
     */
    void add(const char *run, std::size_t length) noexcept;
    /*
     * Ends a shared sink's command: its text goes into the batch.  Returns
     * what is lost (end_command).
     */
    Loss end_batch() noexcept;
    /*
     * Hands what is kept to the channel, without the room that was never
     * committed; the kept text is empty again.
     */
    void send() noexcept;
    /*
     * Ends the command, for the destructor: a shared sink's command goes
     * into the batch, or what it holds is let go; a channel is handed
     * what is kept for it and released.
     */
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
    /*
     * Whether text_ was set up (a channel's kept text), and whether what
     * it keeps is all plain.
     */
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

/* Puts one piece, a literal (plain) or a base::Piece; "" puts nothing. */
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
 * Writes the pieces to the slot's stream as one command and returns its
 * status (Writer::status).  A short text is gathered and handed on in one
 * call, which costs far less than one call per piece; a long one goes
 * piece by piece, all through the one Writer.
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
