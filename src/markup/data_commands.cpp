/*
 * data_commands.cpp --
 *
 *     kelto::rows and kelto::each, the commands that make the markup of a
 *     whole list of data in one call, every item escaped as kelto::escape
 *     escapes it: rows of cells written to the document stream as they are
 *     made, or a run of elements returned.  Like the other commands of
 *     ::kelto they are object commands, and not exported.
 *
 *     Both check the options and the shape of the list before they make
 *     anything, and read each item once, checked as it is written, so
 *     that an error writes nothing: kelto::each fills a result that grows
 *     as the items need, kelto::rows a buffer of a fixed size, so that a
 *     table of any length costs the same memory; before that buffer first
 *     goes to the stream, the items still to come are checked.
 */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <tcl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../base/messages.h"
#include "../base/pieces.h"
#include "../base/tclver.h"
#include "../stream/stream.h"
#include "escape.h"
#include "markup.h"
#include "object_commands.h"

namespace kelto::markup {

namespace {

using base::kColumnsError;
using base::kHeaderCharacterError;
using base::kItemCharacterError;
using base::kPerColumnError;
using base::kShapeError;
using base::kXmlNameError;
using base::Message;

#if defined(__GNUC__)
#define KELTO_NO_SANITIZE __attribute__((no_sanitize("address", "thread")))
#else
#define KELTO_NO_SANITIZE
#endif
using base::Piece;

/*
 * A list value's items, held until the command is done.  The element
 * array belongs to the list's internal form, which any script may
 * change: a channel's write handler runs in the middle of a table, and
 * one that reads the list as a dictionary (dict size $data) frees the
 * array.  So the items are read from a value of their own that shares
 * the array, as Tcl's own commands hold a list while they call back into
 * Tcl; it costs one value, not a copy of the list.
 */
class Items {
  public:
    Items() = default;
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;
    ~Items() {
        if (held_ != nullptr) {
            Tcl_DecrRefCount(held_);
        }
    }

    /* Reads the list value obj; TCL_ERROR with Tcl's own error if none. */
    int get(Tcl_Interp *interp, Tcl_Obj *obj) noexcept {
        if (Tcl_ListObjGetElements(interp, obj, &count, &objs) != TCL_OK) {
            return TCL_ERROR;
        }
        if (count == 0) {
            return TCL_OK;
        }
        static const Tcl_ObjType *const list_type = Tcl_GetObjType("list");
        if (obj->typePtr == list_type && list_type != nullptr &&
            list_type->dupIntRepProc != nullptr) {
            /* A value with no string that shares the element array. */
            held_ = Tcl_NewObj();
            Tcl_InvalidateStringRep(held_);
            list_type->dupIntRepProc(obj, held_);
        } else {
            /* A list of another form (Tcl 9's lseq): a copy of its own. */
            held_ = Tcl_DuplicateObj(obj);
        }
        Tcl_IncrRefCount(held_);
        return Tcl_ListObjGetElements(interp, held_, &count, &objs);
    }

    Tcl_Obj **objs = nullptr;
    Tcl_Size count = 0;

  private:
    Tcl_Obj *held_ = nullptr;
};

/* Refuses name unless it is an XML name, or empty where that may be. */
int check_name(Tcl_Interp *interp, Tcl_Obj *name, bool may_be_empty) noexcept {
    const std::string_view text = text_of(name);
    if ((may_be_empty && text.empty()) || is_xml_name(text)) {
        return TCL_OK;
    }
    return refuse_name(interp, kXmlNameError, name);
}

/*
 * The fixed texts of one call in one block, followed by kShort bytes, so
 * that a text of up to kShort bytes is moved kShort bytes at once.  The
 * block is made at its size when the texts are known; its size is that
 * of the options, whatever the count of columns.
 */
class Texts {
  public:
    static constexpr std::size_t kShort = 32;

    /* Room for count texts of length bytes in all. */
    Texts(std::size_t count, std::size_t length) noexcept
        : block_(static_cast<char *>(Tcl_Alloc(length + kShort))),
          spans_(reinterpret_cast<Span *>(Tcl_Alloc(count * sizeof(Span)))) {
        std::memset(block_ + length, 0, kShort);
    }
    ~Texts() {
        Tcl_Free(block_);
        Tcl_Free(reinterpret_cast<char *>(spans_));
    }
    Texts(const Texts &) = delete;
    Texts &operator=(const Texts &) = delete;

    /* Adds the concatenation of pieces as one text; returns its number. */
    template <typename... P>
    std::size_t add(const P &...pieces) noexcept {
        Span &s = spans_[count_];
        s.start = used_;
        (append(Piece(pieces)), ...);
        s.length = used_ - s.start;
        return count_++;
    }

    Piece operator[](std::size_t i) const noexcept {
        return {block_ + spans_[i].start, spans_[i].length};
    }

  private:
    struct Span {
        std::size_t start;
        std::size_t length;
    };

    void append(const Piece &p) noexcept {
        std::memcpy(block_ + used_, p.text, p.length);
        used_ += p.length;
    }

    char *block_;
    Span *spans_;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
};

/*
 * Copies a text of Texts to out, which has room for it and Texts::kShort
 * bytes more; returns the end of the text.
 */
inline char *put_text(char *out, const Piece &text) noexcept {
    if (text.length <= Texts::kShort) {
        std::memcpy(out, text.text, Texts::kShort);
    } else {
        std::memcpy(out, text.text, text.length);
    }
    return out + text.length;
}

/* Two digits for each number below 100, for writing numbers. */
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

/* The longest number put_number writes: a sign and 19 digits. */
constexpr std::size_t kNumberRoom = 20;
static_assert(kNumberRoom <= 32, "put_number moves 32 bytes");

/*
 * Writes v in decimal, as Tcl writes an integer, to out, which has room
 * for kNumberRoom bytes and Texts::kShort more; returns the end.
 */
inline char *put_number(char *out, Tcl_WideInt v) noexcept {
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *out++ = '-';
        u = 0 - u;
    }
    /* The digits end at digits + 20; 32 bytes from the first are moved. */
    char digits[52];
    char *p = digits + 20;
    while (u >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    std::memcpy(out, p, 32);
    return out + (digits + 20 - p);
}

/* The type of the values Tcl makes for v. */
const Tcl_ObjType *type_of(Tcl_WideInt v) noexcept {
    Tcl_Obj *obj = Tcl_NewWideIntObj(v);
    const Tcl_ObjType *type = obj->typePtr;
    Tcl_DecrRefCount(obj);
    return type;
}

/*
 * The integer types whose values are written without a string of them:
 * those Tcl makes for a small and for a large value (Tcl 9 registers
 * neither by name; Tcl 8 has a second for what a long cannot hold).
 */
struct IntegerTypes {
    const Tcl_ObjType *integer;
    const Tcl_ObjType *wide;

    IntegerTypes() noexcept {
        static const Tcl_ObjType *const small = type_of(0);
        static const Tcl_ObjType *const large = type_of(INT64_MAX);
        integer = small;
        wide = large;
    }

    /*
     * Whether obj is an integer with no string: its string would be its
     * value in decimal, which is written from the value itself, and no
     * string is made for it.
     */
    bool pure(const Tcl_Obj *obj) const noexcept {
        return obj->bytes == nullptr && obj->typePtr != nullptr &&
               (obj->typePtr == integer || obj->typePtr == wide);
    }
};

/* The longest cell text that the short path takes. */
constexpr std::size_t kShortCell = 32;

#if defined(__SSE2__)
/*
 * The bytes of a short text: its two halves as loaded, and as bits, the
 * bytes that need a look (a control character, even tab, line feed and
 * carriage return, which then take the long way, and the lead bytes C0,
 * ED and EF) and those that are replaced.
 */
struct ShortText {
    __m128i half[2];
    unsigned looks;
    unsigned replaced;
};

/* The bits of the bytes of v that need a look and that are replaced. */
inline void classify(__m128i v, unsigned &looks, unsigned &replaced) {
    const __m128i or1 = _mm_or_si128(v, _mm_set1_epi8(1));
    const __m128i or2 = _mm_or_si128(v, _mm_set1_epi8(2));
    /* & and ' (26 27), < and > (3C 3E), and " */
    replaced = unsigned(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(or1, _mm_set1_epi8(0x27)),
                     _mm_cmpeq_epi8(or2, _mm_set1_epi8(0x3E))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(0x22)))));
    /* C0, ED and EF, and the bytes below 0x20 */
    looks = unsigned(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC0))),
                     _mm_cmpeq_epi8(or2, _mm_set1_epi8(char(0xEF)))),
        _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v))));
}

/*
 * Reads text, at most kShortCell bytes, into t; false where it cannot be
 * read at once.  Its 64 bytes from the first (what short_cell moves) are
 * read only where they lie in one page, which the text reaches: the
 * bytes past the text's end within its page are read and not used, which
 * the sanitizers are told to let be.
 */
KELTO_NO_SANITIZE inline bool read_short(std::string_view text,
                                         ShortText &t) noexcept {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text.data());
    if ((at & 4095) > 4096 - 64) {
        return false;
    }
    const auto *p = reinterpret_cast<const __m128i *>(text.data());
    t.half[0] = _mm_loadu_si128(p);
    t.half[1] = _mm_loadu_si128(p + 1);
    unsigned looks0, replaced0, looks1, replaced1;
    classify(t.half[0], looks0, replaced0);
    classify(t.half[1], looks1, replaced1);
    const unsigned bits = text.size() >= 32
                              ? ~0u
                              : (1u << text.size()) - 1;
    t.looks = (looks0 | looks1 << 16) & bits;
    t.replaced = (replaced0 | replaced1 << 16) & bits;
    return true;
}

/* The five references, padded to eight bytes, by byte below 0x40. */
struct ShortReference {
    char text[8];
    std::size_t length;
};

constexpr ShortReference short_reference(unsigned b) {
    switch (b) {
    case '&': return {"&amp;", 5};
    case '<': return {"&lt;", 4};
    case '>': return {"&gt;", 4};
    case '"': return {"&quot;", 6};
    case '\'': return {"&#39;", 5};
    default: return {"", 1};
    }
}

struct ShortReferences {
    ShortReference of[64];
    constexpr ShortReferences() : of() {
        for (unsigned b = 0; b < 64; ++b) {
            of[b] = short_reference(b);
        }
    }
};
constexpr ShortReferences kShortReferences;

/*
 * Writes the short text read into t, which needs no look, escaped, to
 * out, which has room for kMaxGrowth times its length and 64 bytes
 * more; returns the end.  Both halves are stored; each reference is
 * stored eight bytes at once and the bytes after it moved 32 at once
 * to follow it.
 */
KELTO_NO_SANITIZE inline char *put_short(char *out, std::string_view text,
                                         const ShortText &t) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), t.half[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), t.half[1]);
    const char *const p = text.data();
    for (unsigned m = t.replaced; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const ShortReference &r =
            kShortReferences.of[static_cast<unsigned char>(p[i]) & 63];
        std::memcpy(out + i, r.text, 8);
        out += r.length - 1;
        const auto *after = reinterpret_cast<const __m128i *>(p + i + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 1),
                         _mm_loadu_si128(after));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 17),
                         _mm_loadu_si128(after + 1));
    }
    return out + text.size();
}
#endif

/*
 * A character XML cannot carry in an item: which list, which item, and
 * where in it.
 */
struct Refusal {
    const Message *message = nullptr;
    Tcl_Size index = 0;
    std::string_view text;
    Measure measure{};
    /* -replace: nothing is refused, the character becomes U+FFFD. */
    bool replace = false;
};

/* TCL_ERROR with the refusal's message. */
int refuse(Tcl_Interp *interp, const Refusal &r) noexcept {
    char index[32];
    std::snprintf(index, sizeof index, "%lld",
                  static_cast<long long>(r.index));
    return refuse_character(interp, r.text, r.measure, *r.message, index);
}

/*
 * Checks the items of list from first on as text, without writing them:
 * false, with the first refusal, when one holds a character XML cannot
 * carry.  An integer with no string needs no look.
 */
bool check_items(const Items &list, Tcl_Size first, const Message &message,
                 const IntegerTypes &integers, Refusal &refusal) noexcept {
    if (refusal.replace) {
        return true;
    }
    for (Tcl_Size i = first; i < list.count; ++i) {
        Tcl_Obj *obj = list.objs[i];
        if (integers.pure(obj)) {
            continue;
        }
        const std::string_view text = text_of(obj);
#if defined(__SSE2__)
        ShortText t;
        if (text.size() <= kShortCell && read_short(text, t) &&
            t.looks == 0) {
            continue;
        }
#endif
        const Measure m = measure_escaped(text, Context::Text);
        if (m.refused) {
            refusal = {&message, i, text, m};
            return false;
        }
    }
    return true;
}

/*
 * Writes cells into a region [out, end) that has kSlack bytes more
 * behind it, and asks Room for more when it does not surely fit what
 * comes next.  Each cell is read once: an integer with no string is
 * written from its value, a text of up to 32 bytes that needs no look
 * is moved 32 bytes at once and its references put in, any other is
 * escaped and checked in one pass; a character XML cannot carry stops
 * the writing with a refusal.
 *
 * Room is the output's: more(writer, need) makes room after what is
 * written (moving it on, or making the region larger), at least need
 * bytes when it can, and returns false to stop (a refusal that it found,
 * the writer's refusal set, or an output that cannot grow); put_long
 * writes a text of Texts that is longer than the room can be.
 */
template <typename Room>
class CellWriter {
  public:
    static constexpr std::size_t kSlack =
        kWriteSlack > Texts::kShort ? kWriteSlack : Texts::kShort;

    CellWriter(Room &room, char *out, char *end) noexcept
        : out_(out), end_(end), room_(room) {}

    /* A text of Texts. */
    bool put(const Piece &text) noexcept {
        if (std::size_t(end_ - out_) < text.length) {
            if (!room_.more(*this, text.length)) {
                return false;
            }
            if (std::size_t(end_ - out_) < text.length) {
                return room_.put_long(*this, text);
            }
        }
        out_ = put_text(out_, text);
        return true;
    }

    /*
     * A cell: open, the item obj (number index of message's list)
     * escaped, and close; false on a refusal or when the output stops.
     */
    bool put_cell(const Piece &open, Tcl_Obj *obj, const Piece &close,
                  Tcl_Size index, const Message &message) noexcept {
        if (open.length + kShortRoom + close.length <=
            std::size_t(end_ - out_)) {
            if (integers_.pure(obj)) {
                Tcl_WideInt v;
                Tcl_GetWideIntFromObj(nullptr, obj, &v);
                out_ = put_text(out_, open);
                out_ = put_number(out_, v);
                out_ = put_text(out_, close);
                return true;
            }
            const std::string_view text = text_of(obj);
#if defined(__SSE2__)
            ShortText t;
            if (text.size() <= kShortCell && read_short(text, t) &&
                t.looks == 0) {
                out_ = put_text(out_, open);
                out_ = put_short(out_, text, t);
                out_ = put_text(out_, close);
                return true;
            }
#endif
            return put(open) && put_escaped(text, index, message) &&
                   put(close);
        }
        return put(open) &&
               put_escaped(integers_.pure(obj) ? number_text(obj)
                                               : text_of(obj),
                           index, message) &&
               put(close);
    }

    /*
     * The text of item index of message's list, escaped and checked, in
     * pieces that fit the room there is.
     */
    bool put_escaped(std::string_view text, Tcl_Size index,
                     const Message &message) noexcept {
        std::size_t done = 0;
        while (done < text.size()) {
            if (std::size_t(end_ - out_) < kEscapeRoom &&
                std::size_t(end_ - out_) <
                    kMaxGrowth * (text.size() - done)) {
                if (!room_.more(*this, kEscapeRoom)) {
                    return false;
                }
            }
            const Escaped e =
                escape_some(out_, end_, text.substr(done), Context::Text);
            out_ = e.out;
            if (e.refusal.refused) {
                const std::size_t at = done + e.refusal.offset;
                if (refusal.replace) {
                    /* U+FFFD in its place, and on after it. */
                    if (std::size_t(end_ - out_) < kReplacementLength &&
                        !room_.more(*this, kReplacementLength)) {
                        return false;
                    }
                    out_ = put_replacement(out_);
                    done = at + refused_length(text, at);
                    continue;
                }
                refusal.message = &message;
                refusal.index = index;
                refusal.text = text;
                refusal.measure = e.refusal;
                refusal.measure.offset += done;
                return false;
            }
            done += e.read;
        }
        return true;
    }

    char *out_;
    char *end_;
    /* Set when a cell, or the room, found a character to refuse. */
    Refusal refusal;

  private:
    /* What a short or integer cell needs between its texts. */
    static constexpr std::size_t kShortRoom = kMaxGrowth * kShortCell;
    static_assert(kShortRoom >= kNumberRoom, "room for a number");

    /* The decimal text of an integer, written in the writer's own room. */
    std::string_view number_text(Tcl_Obj *obj) noexcept {
        Tcl_WideInt v;
        Tcl_GetWideIntFromObj(nullptr, obj, &v);
        return {number_, std::size_t(put_number(number_, v) - number_)};
    }

    Room &room_;
    IntegerTypes integers_;
    char number_[kNumberRoom + Texts::kShort];
};

/*
 * The cells kelto::rows still has to write, as one sequence: the header's
 * items, then the list's; next is the first not yet begun.
 */
struct Rest {
    const Items &heads;
    const Items &items;
    const IntegerTypes &integers;
    Tcl_Size next = 0;

    /* Checks the cells from next on; false with the first refusal. */
    bool check(Refusal &refusal) const noexcept {
        Tcl_Size from = next - heads.count;
        if (next < heads.count) {
            if (!check_items(heads, next, kHeaderCharacterError, integers,
                             refusal)) {
                return false;
            }
            from = 0;
        }
        return check_items(items, from, kItemCharacterError, integers,
                           refusal);
    }
};

/*
 * What kelto::rows writes goes into the room of the stream's Writer: a
 * capture's own text, grown as the table needs and handed on once, at
 * the end; else a buffer of the thread's, which goes to the stream when
 * it is full, as text not known to be plain (an item may hold a
 * character beyond U+FFFF, which the stream then writes as UTF-8).  Either
 * way a table of any length costs the same memory but a capture's text.
 *
 * Nothing may be written of a table with a character XML cannot carry.
 * A table that fits the room is read once, checked as it is written;
 * before the room first goes to the stream, the cells not yet begun (and
 * the one being written, again) are checked, and the writing goes on.
 */
class StreamRoom {
  public:
    using Writer = CellWriter<StreamRoom>;

    StreamRoom(stream::Writer &w, const Rest &rest) noexcept
        : w_(w), rest_(rest) {
        size_ = w_.room_in_place() ? kFirst : stream::Writer::kRoom - Writer::kSlack;
        start_ = w_.room(size_ + Writer::kSlack);
    }
    StreamRoom(const StreamRoom &) = delete;
    StreamRoom &operator=(const StreamRoom &) = delete;

    /* Whether there is room at all (a capture may hold no more). */
    bool ready() const noexcept { return start_ != nullptr; }
    char *begin() noexcept { return start_; }
    char *end() noexcept { return start_ + size_; }

    /*
     * Room for the writer: a capture's text made larger with what is
     * written kept; else what is written goes to the stream, after the
     * check.
     */
    bool more(Writer &writer, std::size_t need) noexcept {
        if (w_.room_in_place()) {
            const std::size_t used = std::size_t(writer.out_ - start_);
            std::size_t size = size_ > tcl::kSizeMax / 2 ? tcl::kSizeMax
                                                         : 2 * size_;
            /*
             * Once some of the table is written, its length is guessed
             * from the cells so far, half as much again (the first cells
             * are often the shortest, r0c0 beside r99999c4): a large
             * table then grows its text once, not at every doubling, and
             * a second growth, which copies and faults in the whole text
             * anew, is rare.
             */
            const std::size_t done = std::size_t(rest_.next);
            const std::size_t total =
                std::size_t(rest_.heads.count + rest_.items.count);
            if (done > 0 && total > done) {
                const double guess = double(used) / double(done) *
                                     double(total) * 1.5;
                if (guess < double(tcl::kSizeMax) && guess > double(size)) {
                    size = std::size_t(guess);
                }
            }
            if (size < used + need) {
                size = used + need;
            }
            start_ = w_.room(size + Writer::kSlack);
            if (start_ == nullptr) {
                return false;
            }
            size_ = size;
            writer.out_ = start_ + used;
            writer.end_ = start_ + size_;
            return true;
        }
        if (!hand_on(writer)) {
            return false;
        }
        return true;
    }

    /* A text longer than the room: what is before it goes first. */
    bool put_long(Writer &writer, const Piece &text) noexcept {
        if (w_.room_in_place()) {
            if (!more(writer, text.length)) {
                return false;
            }
            writer.out_ = put_text(writer.out_, text);
            return true;
        }
        if (!hand_on(writer)) {
            return false;
        }
        w_.put_all(text.text, text.length, false);
        return true;
    }

    /* Hands what the writer wrote to the stream (the table is checked). */
    void flush(Writer &writer) noexcept { w_.commit(writer.out_, false); }

  private:
    /* A capture's first room: most tables are small. */
    static constexpr std::size_t kFirst = 16384;

    /* The check before anything goes to the stream, then the hand-on. */
    bool hand_on(Writer &writer) noexcept {
        if (!checked_) {
            checked_ = true;
            Rest from = rest_;
            /* The cell being written is checked again, whole. */
            from.next = from.next > 0 ? from.next - 1 : 0;
            if (!from.check(writer.refusal)) {
                return false;
            }
        }
        w_.commit(writer.out_, false);
        start_ = w_.room(size_ + Writer::kSlack);
        writer.out_ = start_;
        writer.end_ = start_ + size_;
        return true;
    }

    stream::Writer &w_;
    const Rest &rest_;
    bool checked_ = false;
    char *start_;
    std::size_t size_;
};

/*
 * Where the channel that the table goes to would refuse what its
 * encoding cannot carry (Tcl 9's strict profile), the texts it will get
 * are looked at first, so that it gets none of a table it refuses: the
 * element names, each item (escaping adds only ASCII), and with
 * -replace the replacement character where an item needs it.  0, or the
 * reason.
 */
int check_encodable(stream::Writer &w, bool replace,
                    std::initializer_list<std::string_view> names,
                    const Items &attributes,
                    std::initializer_list<const Items *> lists) noexcept {
    if (!w.checks_encoding()) {
        return 0;
    }
    for (const std::string_view name : names) {
        if (const int error = w.encodable(name.data(), name.size())) {
            return error;
        }
    }
    for (Tcl_Size i = 0; i < attributes.count; ++i) {
        const std::string_view text = text_of(attributes.objs[i]);
        if (const int error = w.encodable(text.data(), text.size())) {
            return error;
        }
    }
    bool replaces = false;
    for (const Items *list : lists) {
        for (Tcl_Size i = 0; i < list->count; ++i) {
            const std::string_view text = text_of(list->objs[i]);
            if (const int error = w.encodable(text.data(), text.size())) {
                return error;
            }
            if (replace && !replaces) {
                replaces = measure_escaped(text, Context::Text).refused;
            }
        }
    }
    return replaces ? w.encodable(kReplacement, kReplacementLength) : 0;
}

/* The options of kelto::rows, in the order of kRowsOptions. */
enum RowsOption { kRow, kCell, kAttributes, kHeader, kReplace };
const char *const kRowsOptions[] = {"-row",    "-cell",    "-attributes",
                                    "-header", "-replace", nullptr};

constexpr const char kRowsUsage[] = "?-row tag? ?-cell tag? ?-attributes "
                                    "list? ?-header list? ?-replace? columns "
                                    "list";

/*
 * kelto::rows ?-row tag? ?-cell tag? ?-attributes list? ?-header list?
 *             columns list --
 *
 *     Writes the items of list as rows of columns cells to the document
 *     stream: for each row "<tr>", "<td>item</td>" for each of its items
 *     escaped, and "</tr>" and a line end, the same bytes as _tr, quote
 *     [_td_ [kelto::escape $item]] for each item and tr_.  -row and -cell
 *     name the elements; -row {} writes no row element, only the cells and
 *     the line end.  -attributes gives each column's cells the attributes
 *     of its item (an empty item none), written as given.  -header writes
 *     a first row of th cells, its items escaped.  An empty -attributes or
 *     -header list is none.  -replace writes U+FFFD for each character XML
 *     cannot carry, which is otherwise refused.  Returns an empty result.
 */
int rows_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, kRowsUsage);
        return TCL_ERROR;
    }
    Tcl_Obj *row = nullptr;
    Tcl_Obj *cell = nullptr;
    Tcl_Obj *attributes = nullptr;
    Tcl_Obj *header = nullptr;
    bool replace = false;
    for (int i = 1; i < objc - 2; ++i) {
        int option;
        if (Tcl_GetIndexFromObj(interp, objv[i], kRowsOptions, "option", 0,
                                &option) != TCL_OK) {
            return TCL_ERROR;
        }
        if (option == kReplace) {
            replace = true;
            continue;
        }
        if (i + 1 >= objc - 2) {
            Tcl_WrongNumArgs(interp, 1, objv, kRowsUsage);
            return TCL_ERROR;
        }
        Tcl_Obj *&slot = option == kRow        ? row
                         : option == kCell     ? cell
                         : option == kAttributes ? attributes
                                                 : header;
        slot = objv[++i];
    }
    Tcl_Obj *const columns_obj = objv[objc - 2];
    Tcl_WideInt wide;
    if (Tcl_GetWideIntFromObj(nullptr, columns_obj, &wide) != TCL_OK ||
        wide < 1 || wide > TCL_SIZE_MAX) {
        return refuse_name(interp, kColumnsError, columns_obj);
    }
    const Tcl_Size columns = static_cast<Tcl_Size>(wide);
    if ((row != nullptr && check_name(interp, row, true) != TCL_OK) ||
        (cell != nullptr && check_name(interp, cell, false) != TCL_OK)) {
        return TCL_ERROR;
    }
    Items items, column_attributes, heads;
    if ((attributes != nullptr &&
         column_attributes.get(interp, attributes) != TCL_OK) ||
        (header != nullptr && heads.get(interp, header) != TCL_OK) ||
        items.get(interp, objv[objc - 1]) != TCL_OK) {
        return TCL_ERROR;
    }
    char count[32], wanted[32];
    std::snprintf(wanted, sizeof wanted, "%lld",
                  static_cast<long long>(columns));
    for (const auto &[option, list] :
         {std::pair{"-attributes", &column_attributes},
          std::pair{"-header", &heads}}) {
        if (list->count != 0 && list->count != columns) {
            std::snprintf(count, sizeof count, "%lld",
                          static_cast<long long>(list->count));
            return base::fail_with(interp, kPerColumnError,
                                   {option, wanted, count},
                                   {option, count, wanted});
        }
    }
    if (items.count % columns != 0) {
        std::snprintf(count, sizeof count, "%lld",
                      static_cast<long long>(items.count));
        return base::fail_with(interp, kShapeError, {count, wanted},
                               {count, wanted});
    }
    if (heads.count == 0 && items.count == 0) {
        return TCL_OK;
    }

    /*
     * The fixed texts: the row's start and end, the heads', the cells'
     * end and start, one start for every column when -attributes gives
     * them, else one for all: nothing is made per column that the
     * -attributes list does not hold (a count of columns from outside
     * may be huge).
     */
    const std::string_view row_tag = row != nullptr ? text_of(row) : "tr";
    const std::string_view cell_tag = cell != nullptr ? text_of(cell) : "td";
    const Piece row_name(row_tag.data(), row_tag.size());
    const Piece cell_name(cell_tag.data(), cell_tag.size());
    std::size_t length = 2 * row_tag.size() + 7 + 9 + cell_tag.size() + 3;
    for (Tcl_Size j = 0; j < column_attributes.count; ++j) {
        length += cell_tag.size() + 3 +
                  text_of(column_attributes.objs[j]).size();
    }
    if (column_attributes.count == 0) {
        length += cell_tag.size() + 2;
    }
    Texts texts(std::size_t(column_attributes.count) + 6, length);
    const bool bare = row_tag.empty();
    const std::size_t row_start =
        bare ? texts.add("") : texts.add("<", row_name, ">");
    const std::size_t row_end =
        bare ? texts.add("\n") : texts.add("</", row_name, ">\n");
    const std::size_t head_start = texts.add("<th>");
    const std::size_t head_end = texts.add("</th>");
    const std::size_t cell_end = texts.add("</", cell_name, ">");
    const std::size_t first_cell = cell_end + 1;
    const bool per_column = column_attributes.count != 0;
    if (!per_column) {
        texts.add("<", cell_name, ">");
    }
    for (Tcl_Size j = 0; j < column_attributes.count; ++j) {
        const std::string_view a = text_of(column_attributes.objs[j]);
        if (a.empty()) {
            texts.add("<", cell_name, ">");
        } else {
            texts.add("<", cell_name, " ", Piece(a.data(), a.size()), ">");
        }
    }

    const IntegerTypes integers;
    Rest rest{heads, items, integers};
    Refusal refusal;
    refusal.replace = replace;
    int refused_encoding = 0;
    const int status = stream::write_with(
        interp, stream::Slot::Document, [&](stream::Writer &w) noexcept {
            refused_encoding =
                check_encodable(w, replace, {row_tag, cell_tag},
                                column_attributes, {&heads, &items});
            if (refused_encoding != 0) {
                return;
            }
            StreamRoom sink(w, rest);
            if (!sink.ready()) {
                return;
            }
            StreamRoom::Writer out(sink, sink.begin(), sink.end());
            out.refusal.replace = replace;
            const bool done = [&] {
                if (heads.count != 0) {
                    if (!out.put(texts[row_start])) {
                        return false;
                    }
                    for (Tcl_Size j = 0; j < heads.count; ++j) {
                        rest.next = j + 1;
                        if (!out.put_cell(texts[head_start], heads.objs[j],
                                          texts[head_end], j,
                                          kHeaderCharacterError)) {
                            return false;
                        }
                    }
                    if (!out.put(texts[row_end])) {
                        return false;
                    }
                }
                const Piece start = texts[row_start];
                const Piece end = texts[row_end];
                const Piece open = texts[first_cell];
                const Piece close = texts[cell_end];
                for (Tcl_Size i = 0; i < items.count; i += columns) {
                    rest.next = heads.count + i;
                    if (!out.put(start)) {
                        return false;
                    }
                    for (Tcl_Size j = 0; j < columns; ++j) {
                        rest.next = heads.count + i + j + 1;
                        if (!out.put_cell(
                                per_column ? texts[first_cell + std::size_t(j)]
                                           : open,
                                items.objs[i + j], close, i + j,
                                kItemCharacterError)) {
                            return false;
                        }
                    }
                    rest.next = heads.count + i + columns;
                    if (!out.put(end)) {
                        return false;
                    }
                }
                return true;
            }();
            if (done) {
                sink.flush(out);
            } else {
                refusal = out.refusal;
            }
        });
    if (refusal.message != nullptr) {
        return refuse(interp, refusal);
    }
    return status;
}

/*
 * The result of kelto::each as its room: made larger as the items need,
 * up to the longest value Tcl can hold.
 */
class Grown {
  public:
    using Writer = CellWriter<Grown>;

    Grown(Tcl_Obj *result, std::size_t capacity) noexcept
        : result_(result), capacity_(capacity) {}

    char *begin() noexcept { return result_->bytes; }
    char *end() noexcept { return result_->bytes + capacity_; }

    bool more(Writer &writer, std::size_t need) noexcept {
        const std::size_t used = std::size_t(writer.out_ - result_->bytes);
        if (need > tcl::kSizeMax - used) {
            full_ = true;
            return false;
        }
        std::size_t capacity = capacity_ > tcl::kSizeMax / 2
                                   ? tcl::kSizeMax
                                   : 2 * capacity_;
        if (capacity < used + need) {
            capacity = used + need;
        }
        result_->bytes = static_cast<char *>(
            Tcl_Realloc(result_->bytes, capacity + 1 + Writer::kSlack));
        capacity_ = capacity;
        writer.out_ = result_->bytes + used;
        writer.end_ = result_->bytes + capacity;
        return true;
    }

    bool put_long(Writer &writer, const Piece &text) noexcept {
        if (!more(writer, text.length)) {
            return false;
        }
        writer.out_ = put_text(writer.out_, text);
        return true;
    }

    /* Whether the result would be longer than a value can be. */
    bool full() const noexcept { return full_; }

  private:
    Tcl_Obj *result_;
    std::size_t capacity_;
    bool full_ = false;
};

/*
 * kelto::each ?-replace? tag ?attributes? list --
 *
 *     Returns "<tag>item</tag>" for each item of list, escaped, one after
 *     the other (as the _tag_ commands return them: quote [kelto::each li
 *     $items] writes a list's items in one call); with attributes, and
 *     they are not empty, "<tag attributes>item</tag>".  The items are
 *     read once, into a result that grows as they need.
 */
int each_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    /* No XML name begins with a hyphen: -replace is no tag. */
    const bool replace =
        objc >= 4 && std::strcmp(Tcl_GetString(objv[1]), "-replace") == 0;
    if (replace) {
        --objc;
        ++objv;
    }
    if (objc != 3 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv - (replace ? 1 : 0),
                         "?-replace? tag ?attributes? list");
        return TCL_ERROR;
    }
    if (check_name(interp, objv[1], false) != TCL_OK) {
        return TCL_ERROR;
    }
    Items items;
    if (items.get(interp, objv[objc - 1]) != TCL_OK) {
        return TCL_ERROR;
    }
    if (items.count == 0) {
        return TCL_OK;
    }
    const std::string_view tag = text_of(objv[1]);
    const std::string_view a =
        objc == 4 ? text_of(objv[2]) : std::string_view();
    const Piece name(tag.data(), tag.size());
    Texts texts(2, 2 * tag.size() + 6 + a.size());
    const std::size_t start =
        a.empty() ? texts.add("<", name, ">")
                  : texts.add("<", name, " ", Piece(a.data(), a.size()), ">");
    const std::size_t end = texts.add("</", name, ">");
    const Piece open = texts[start];
    const Piece close = texts[end];

    /* The room: the first items' lengths taken for all, and a quarter. */
    std::uint64_t sample = 0;
    const Tcl_Size taken = items.count < 16 ? items.count : 16;
    for (Tcl_Size i = 0; i < taken; ++i) {
        sample += items.objs[i]->bytes != nullptr
                      ? std::uint64_t(items.objs[i]->length)
                      : kNumberRoom;
    }
    const double guess =
        double(items.count) *
            (double(open.length + close.length) + double(sample) / taken) *
            1.25 +
        kEscapeRoom;
    const std::size_t capacity = guess >= double(tcl::kSizeMax / 2)
                                     ? tcl::kSizeMax / 2
                                     : std::size_t(guess);
    Tcl_Obj *result = new_escaped_result(interp, capacity);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    Grown room(result, capacity);
    Grown::Writer out(room, room.begin(), room.end());
    out.refusal.replace = replace;
    for (Tcl_Size i = 0; i < items.count; ++i) {
        if (!out.put_cell(open, items.objs[i], close, i,
                          kItemCharacterError)) {
            if (room.full()) {
                return base::fail(interp, base::kTooLong);
            }
            return refuse(interp, out.refusal);
        }
    }
    const std::size_t used = std::size_t(out.out_ - result->bytes);
    if (room.end() - out.out_ > std::ptrdiff_t(used / 8 + 4096)) {
        result->bytes =
            static_cast<char *>(Tcl_Realloc(result->bytes, used + 1));
    }
    result->length = static_cast<Tcl_Size>(used);
    result->bytes[used] = '\0';
    return TCL_OK;
}

} // namespace

void create_data_commands(Tcl_Interp *interp) noexcept {
    Tcl_CreateObjCommand(interp, "::kelto::rows", rows_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::kelto::each", each_command, nullptr,
                         nullptr);
}

} // namespace kelto::markup
