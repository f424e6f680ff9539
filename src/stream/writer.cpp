/*
 * writer.cpp --
 *
 *     The writes of one command that do not go to a file inline
 *     (writer.h): through a batch, to a channel, to a capture, or nowhere;
 *     and flush_stdout (stream.h), which finds the same sinks.
 */

#include "writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "process.h"
#include "stream.h"

namespace kelto::stream {

namespace {

/* error_ of a writer whose capture cannot take its text. */
constexpr int kFull = -1;

/*
 * The thread's buffer for room where the sink has no memory of its own
 * for the text: kRoom bytes, made when first needed, freed when the
 * thread ends.
 */
thread_local char *thread_room = nullptr;

/*
 * The thread's buffer for room, made when first needed; the thread's end
 * is watched from then on.  Made by Tcl's allocator, which ends the
 * process as Tcl does when memory runs out: a room that could not be had
 * would otherwise leave a table unwritten with no error.
 */
char *own_room() noexcept {
    if (thread_room == nullptr) {
        thread_room = static_cast<char *>(Tcl_Alloc(Writer::kRoom));
        watch_thread();
    }
    return thread_room;
}

} // namespace

void release_thread_room() noexcept {
    if (thread_room != nullptr) {
        Tcl_Free(thread_room);
        thread_room = nullptr;
    }
}

void detail::put_utf8(FILE *file, const char *text,
                      std::size_t length) noexcept {
    base::text::to_utf8(text, length, [file](const char *run, std::size_t n) {
        platform::write_unlocked(run, n, file);
    });
}

Loss flush_stdout(Tcl_Interp *interp) noexcept {
    Streams &streams = streams_of(interp);
    if (streams.out() == &StdoutSink::get() && StdoutSink::get().moved()) {
        if (ChannelSink *out = detail::stdout_channel(interp)) {
            return out->flush();
        }
        return StdoutSink::get().loss(EBADF);
    }
    return streams.flush_out();
}

void Writer::begin(Streams &streams, Slot slot) noexcept {
    file_ = nullptr;
    streams_ = nullptr;
    slot_ = slot;
    room_at_ = nullptr;
    room_offset_ = 0;
    room_open_ = false;
    kept_ = false;
    kept_plain_ = true;
    error_ = 0;
    Sink *sink = streams.sink(slot);
    if (streams.shared() && !platform::single_threaded() &&
        (sink != &StdoutSink::get() || !StdoutSink::get().moved())) {
        /*
         * A file of the process's streams, its standard output or the
         * refusing sink, which another thread may change under this one:
         * the command's end finds which, under the batch's lock.
         */
        sink_ = nullptr;
        streams_ = &streams;
        mode_ = Mode::Batch;
        return;
    }
    if (sink->kind() == Sink::Kind::File && sink->inline_file() != nullptr) {
        /* C's standard output, with other threads about. */
        sink_ = sink;
        streams_ = &streams;
        mode_ = Mode::Batch;
        return;
    }
    switch (sink->kind()) {
    case Sink::Kind::File:
        /*
         * C's standard output after its descriptor was given up: the text
         * goes to the interpreter's stdout channel now, if it has one.
         */
        if (ChannelSink *out = detail::stdout_channel(interp_)) {
            sink = out;
        } else {
            sink_ = sink;
            mode_ = Mode::Refusing;
            error_ = EBADF;
            return;
        }
        [[fallthrough]];
    case Sink::Kind::Channel:
        sink->hold();
        sink_ = sink;
        mode_ = Mode::Channel;
        return;
    case Sink::Kind::Capture:
        /* No Tcl code runs while a capture is written: it stays. */
        sink_ = sink;
        mode_ = Mode::Capture;
        return;
    case Sink::Kind::Refusing:
        sink_ = sink;
        mode_ = Mode::Refusing;
        return;
    }
}

void Writer::add(const char *run, std::size_t length) noexcept {
    if (mode_ == Mode::Batch) {
        if (char *at = command_room(length)) {
            std::memcpy(at, run, length);
            command_commit(length);
            return;
        }
        /* Too long for a batch: written whole, holding everything. */
        Sink *refused = nullptr;
        Sink *sink = begin_exclusive(*streams_, slot_, refused);
        if (sink == nullptr) {
            sink_ = refused;
            mode_ = Mode::Refusing;
            error_ = ECANCELED;
            return;
        }
        sink_ = sink;
        file_ = sink->inline_file();
        mode_ = Mode::Locked;
    }
    if (mode_ == Mode::Locked) {
        write_exclusive(sink_, run, length);
    }
}

Loss Writer::end_batch() noexcept {
    if (mode_ != Mode::Batch) {
        return {};
    }
    mode_ = Mode::Ended;
    return end_command(*streams_, slot_);
}

void Writer::put_slow(const char *text, std::size_t length,
                      bool plain) noexcept {
    switch (mode_) {
    case Mode::Inline:
        detail::put_text(file_, text, length, plain);
        return;
    case Mode::Ended:
        /* More after the command's status: a command of its own. */
        mode_ = Mode::Batch;
        [[fallthrough]];
    case Mode::Batch:
    case Mode::Locked:
        if (plain || base::text::is_plain(text, length)) {
            add(text, length);
        } else {
            base::text::to_utf8(text, length,
                                [this](const char *run, std::size_t n) {
                                    add(run, n);
                                });
        }
        return;
    case Mode::Channel: {
        if (!kept_) {
            Tcl_DStringInit(&text_);
            kept_ = true;
        }
        const auto have = static_cast<std::size_t>(Tcl_DStringLength(&text_));
        if (have != 0 && length > kChunk - have) {
            /* Too long to keep with what is kept: that goes first. */
            send();
        }
        if (length >= kChunk) {
            const int error =
                static_cast<ChannelSink *>(sink_)->write(text, length, plain);
            if (error != 0 && error_ == 0) {
                error_ = error;
            }
            return;
        }
        Tcl_DStringAppend(&text_, text, static_cast<Tcl_Size>(length));
        kept_plain_ = kept_plain_ && plain;
        return;
    }
    case Mode::Capture:
        if (!static_cast<CaptureSink *>(sink_)->put(text, length) &&
            error_ == 0) {
            error_ = kFull;
        }
        return;
    case Mode::Refusing:
        return;
    }
}

void Writer::put_all_slow(const char *text, std::size_t length,
                          bool plain) noexcept {
    if (mode_ == Mode::Channel && !kept_) {
        /* Nothing kept: the text goes to the channel as it is. */
        const int error =
            static_cast<ChannelSink *>(sink_)->write(text, length, plain);
        if (error != 0 && error_ == 0) {
            error_ = error;
        }
        return;
    }
    put_slow(text, length, plain);
}

void Writer::send() noexcept {
    if (!kept_) {
        return;
    }
    if (room_open_) {
        /* Room that was never committed is not the command's. */
        Tcl_DStringSetLength(&text_, static_cast<Tcl_Size>(room_offset_));
        room_open_ = false;
    }
    if (Tcl_DStringLength(&text_) == 0) {
        return;
    }
    const int error = static_cast<ChannelSink *>(sink_)->write(
        Tcl_DStringValue(&text_),
        static_cast<std::size_t>(Tcl_DStringLength(&text_)), kept_plain_);
    if (error != 0 && error_ == 0) {
        error_ = error;
    }
    Tcl_DStringSetLength(&text_, 0);
    kept_plain_ = true;
}

char *Writer::room(std::size_t length) noexcept {
    if (mode_ == Mode::Capture) {
        if (char *at = static_cast<CaptureSink *>(sink_)->room(length)) {
            room_at_ = at;
            return at;
        }
        error_ = kFull;
        room_at_ = nullptr;
        return nullptr;
    } else if (mode_ == Mode::Channel) {
        if (!kept_) {
            Tcl_DStringInit(&text_);
            kept_ = true;
        }
        const auto have = static_cast<std::size_t>(Tcl_DStringLength(&text_));
        if (have != 0 && length > kChunk - have) {
            send();
        }
        const auto start = static_cast<std::size_t>(Tcl_DStringLength(&text_));
        Tcl_DStringSetLength(&text_, static_cast<Tcl_Size>(start + length));
        room_offset_ = start;
        room_open_ = true;
        return Tcl_DStringValue(&text_) + start;
    }
    return own_room();
}

void Writer::commit(const char *end, bool plain) noexcept {
    if (mode_ == Mode::Capture) {
        if (room_at_ != nullptr) {
            static_cast<CaptureSink *>(sink_)->commit(
                static_cast<std::size_t>(end - room_at_));
            room_at_ = nullptr;
        }
        return;
    }
    if (mode_ == Mode::Channel) {
        room_open_ = false;
        Tcl_DStringSetLength(&text_,
                             static_cast<Tcl_Size>(end - Tcl_DStringValue(&text_)));
        kept_plain_ = kept_plain_ && plain;
        if (static_cast<std::size_t>(Tcl_DStringLength(&text_)) >= kChunk) {
            send();
        }
        return;
    }
    put(thread_room, static_cast<std::size_t>(end - thread_room), plain);
}

bool Writer::checks_encoding() noexcept {
    return mode_ == Mode::Channel &&
           static_cast<ChannelSink *>(sink_)->checks_encoding();
}

int Writer::encodable(const char *text, std::size_t length) noexcept {
    if (mode_ != Mode::Channel) {
        return 0;
    }
    const int error =
        static_cast<ChannelSink *>(sink_)->encodable(text, length);
    if (error != 0 && error_ == 0) {
        error_ = error;
    }
    return error;
}

Loss Writer::loss() noexcept {
    Loss lost;
    switch (mode_) {
    case Mode::Inline:
        if (platform::error_unlocked(file_)) {
            lost = static_cast<FileSink *>(sink_)->loss(errno);
        }
        break;
    case Mode::Locked:
        if (const int error = sink_->error()) {
            lost = static_cast<FileSink *>(sink_)->loss(error);
        }
        break;
    case Mode::Batch:
    case Mode::Ended:
        /* end_command marks a loss of the sink told. */
        return end_batch();
    case Mode::Channel:
        send();
        if (error_ > 0) {
            lost = static_cast<ChannelSink *>(sink_)->loss(error_);
        }
        break;
    case Mode::Capture:
        break;
    case Mode::Refusing:
        if (sink_->kind() == Sink::Kind::Refusing) {
            lost = static_cast<RefusingSink *>(sink_)->loss();
        } else {
            lost = static_cast<FileSink *>(sink_)->loss(error_);
        }
        break;
    }
    if (lost) {
        sink_->mark_told();
    }
    return lost;
}

int Writer::status_slow(Tcl_Interp *interp) noexcept {
    const Loss lost = loss();
    if (lost) {
        return report(interp, lost);
    }
    if (mode_ != Mode::Inline && error_ == kFull) {
        return base::fail(interp, base::kTooLong);
    }
    return TCL_OK;
}

void Writer::end() noexcept {
    switch (mode_) {
    case Mode::Inline:
    case Mode::Refusing:
    case Mode::Ended:
        return;
    case Mode::Locked:
        end_exclusive();
        return;
    case Mode::Batch:
        end_batch();
        return;
    case Mode::Channel:
        if (kept_) {
            send();
            Tcl_DStringFree(&text_);
        }
        sink_->release();
        return;
    case Mode::Capture:
        return;
    }
}

} // namespace kelto::stream
