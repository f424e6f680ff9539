/*
 * data_commands.cpp --
 *
 *     kelto::rows and kelto::each, the commands that make the markup of a
 *     whole list of data in one call, every item escaped as kelto::escape
 *     escapes it: rows of cells written to the document stream as they are
 *     made, or a run of elements returned.  Like the other commands of
 *     ::kelto they are object commands, and not exported.
 *
 *     Both check everything before they make anything, so that an error
 *     writes nothing: the options, the shape of the list, and every item,
 *     measured once.  Then kelto::rows writes through a buffer of a fixed
 *     size, so that a table of any length costs the same memory, and
 *     kelto::each fills a result made once at its exact size.
 */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>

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
using base::Piece;

/* A list value's items. */
struct Items {
    Tcl_Obj **objs = nullptr;
    Tcl_Size count = 0;
};

/* Reads the list value obj; TCL_ERROR with Tcl's own error if it is none. */
int get_items(Tcl_Interp *interp, Tcl_Obj *obj, Items &items) noexcept {
    return Tcl_ListObjGetElements(interp, obj, &items.count, &items.objs);
}

/*
 * Measures every item as text; the first that holds a character XML
 * cannot carry is refused with message, which names its index in the
 * list.  Adds the escaped lengths to total.
 */
int measure_items(Tcl_Interp *interp, const Items &items,
                  const Message &message, std::uint64_t &total) noexcept {
    for (Tcl_Size i = 0; i < items.count; ++i) {
        const std::string_view text = text_of(items.objs[i]);
        const Measure m = measure_escaped(text, Context::Text);
        if (m.refused) {
            char index[32];
            std::snprintf(index, sizeof index, "%ld", static_cast<long>(i));
            return refuse_character(interp, text, m, message, index);
        }
        total += m.length;
    }
    return TCL_OK;
}

/* Refuses name unless it is an XML name, or empty where that may be. */
int check_name(Tcl_Interp *interp, Tcl_Obj *name, bool may_be_empty) noexcept {
    const std::string_view text = text_of(name);
    if ((may_be_empty && text.empty()) || is_xml_name(text)) {
        return TCL_OK;
    }
    return refuse_name(interp, kXmlNameError, name);
}

/*
 * The fixed texts of one call, all in one block followed by kShort bytes,
 * so that a text of up to kShort bytes is moved kShort bytes at once.
 */
class Texts {
  public:
    static constexpr std::size_t kShort = 32;

    /* Adds the concatenation of pieces as one text; returns its number. */
    template <typename... P>
    std::size_t add(const P &...pieces) {
        starts_.push_back(block_.size());
        (append(Piece(pieces)), ...);
        lengths_.push_back(block_.size() - starts_.back());
        return starts_.size() - 1;
    }

    /* Ends the adding; the texts do not move after it. */
    void seal() { block_.append(kShort, '\0'); }

    Piece operator[](std::size_t i) const {
        return {block_.data() + starts_[i], lengths_[i]};
    }

  private:
    void append(const Piece &p) { block_.append(p.text, p.length); }

    std::string block_;
    std::vector<std::size_t> starts_;
    std::vector<std::size_t> lengths_;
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

/*
 * What kelto::rows writes goes through this buffer to the Writer: a fixed
 * size, however long the table, and one handing to the stream per
 * kSize bytes.  Each is handed on as text not known to be plain (an item
 * may hold a character beyond U+FFFF, which the stream then writes as
 * UTF-8).
 */
class Sink {
  public:
    explicit Sink(stream::Writer &w) noexcept : w_(w), out_(buffer_) {
        /* The compiler cannot tell that flush writes only what was put. */
        buffer_[0] = '\0';
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    /* A text of Texts. */
    void put(const Piece &text) noexcept {
        if (std::size_t(end() - out_) < text.length) {
            flush();
            if (text.length > kSize) {
                w_.put(text.text, text.length, false);
                return;
            }
        }
        out_ = put_text(out_, text);
    }

    /*
     * A cell: a text of Texts, a measured text escaped and a text of
     * Texts, with one look at the room left when they surely fit.
     */
    void put_cell(const Piece &open, std::string_view text,
                  const Piece &close) noexcept {
        if (open.length + kMaxGrowth * text.size() + close.length <=
            std::size_t(end() - out_)) {
            out_ = put_text(out_, open);
            out_ = write_escaped(out_, text, Context::Text);
            out_ = put_text(out_, close);
            return;
        }
        put(open);
        put_escaped(text);
        put(close);
    }

    /*
     * A measured text, escaped, in pieces that fit what is left of the
     * buffer (see write_escaped).
     */
    void put_escaped(std::string_view text) noexcept {
        while (!text.empty()) {
            std::size_t fits = std::size_t(end() - out_) / kMaxGrowth;
            if (fits < text.size() && fits < kSize / kMaxGrowth / 2) {
                flush();
                fits = kSize / kMaxGrowth;
            }
            const std::size_t take = fits < text.size() ? fits : text.size();
            out_ = write_escaped(out_, text.substr(0, take), Context::Text);
            text.remove_prefix(take);
        }
    }

    void flush() noexcept {
        if (out_ != buffer_) {
            w_.put(buffer_, std::size_t(out_ - buffer_), false);
            out_ = buffer_;
        }
    }

  private:
    static constexpr std::size_t kSize = 16384;
    /* What a text of Texts or write_escaped may store beyond its end. */
    static constexpr std::size_t kSlack =
        kWriteSlack > Texts::kShort ? kWriteSlack : Texts::kShort;

    char *end() noexcept { return buffer_ + kSize; }

    stream::Writer &w_;
    char *out_;
    char buffer_[kSize + kSlack];
};

/* The options of kelto::rows, in the order of kRowsOptions. */
enum RowsOption { kRow, kCell, kAttributes, kHeader };
const char *const kRowsOptions[] = {"-row", "-cell", "-attributes", "-header",
                                    nullptr};

constexpr const char kRowsUsage[] =
    "?-row tag? ?-cell tag? ?-attributes list? ?-header list? columns list";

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
 *     -header list is none.  Returns an empty result.
 */
int rows_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    if (objc < 3 || (objc - 3) % 2 != 0) {
        Tcl_WrongNumArgs(interp, 1, objv, kRowsUsage);
        return TCL_ERROR;
    }
    Tcl_Obj *row = nullptr;
    Tcl_Obj *cell = nullptr;
    Tcl_Obj *attributes = nullptr;
    Tcl_Obj *header = nullptr;
    for (int i = 1; i < objc - 2; i += 2) {
        int option;
        if (Tcl_GetIndexFromObj(interp, objv[i], kRowsOptions, "option", 0,
                                &option) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_Obj *&slot = option == kRow        ? row
                         : option == kCell     ? cell
                         : option == kAttributes ? attributes
                                                 : header;
        slot = objv[i + 1];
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
         get_items(interp, attributes, column_attributes) != TCL_OK) ||
        (header != nullptr && get_items(interp, header, heads) != TCL_OK) ||
        get_items(interp, objv[objc - 1], items) != TCL_OK) {
        return TCL_ERROR;
    }
    char count[32], wanted[32];
    std::snprintf(wanted, sizeof wanted, "%ld", static_cast<long>(columns));
    for (const auto &[option, list] :
         {std::pair{"-attributes", &column_attributes},
          std::pair{"-header", &heads}}) {
        if (list->count != 0 && list->count != columns) {
            std::snprintf(count, sizeof count, "%ld",
                          static_cast<long>(list->count));
            return base::fail_with(interp, kPerColumnError,
                                   {option, wanted, count},
                                   {option, count, wanted});
        }
    }
    if (items.count % columns != 0) {
        std::snprintf(count, sizeof count, "%ld",
                      static_cast<long>(items.count));
        return base::fail_with(interp, kShapeError, {count, wanted},
                               {count, wanted});
    }
    std::uint64_t unused = 0;
    if (measure_items(interp, heads, kHeaderCharacterError, unused) !=
            TCL_OK ||
        measure_items(interp, items, kItemCharacterError, unused) != TCL_OK) {
        return TCL_ERROR;
    }

    /* The fixed texts: the row's start and end, the cells', the heads'. */
    const std::string_view row_tag = row != nullptr ? text_of(row) : "tr";
    const std::string_view cell_tag = cell != nullptr ? text_of(cell) : "td";
    const Piece row_name(row_tag.data(), row_tag.size());
    const Piece cell_name(cell_tag.data(), cell_tag.size());
    Texts texts;
    const bool bare = row_tag.empty();
    const std::size_t row_start = bare ? texts.add("") : texts.add("<", row_name, ">");
    const std::size_t row_end =
        bare ? texts.add("\n") : texts.add("</", row_name, ">\n");
    const std::size_t head_start = texts.add("<th>");
    const std::size_t head_end = texts.add("</th>");
    const std::size_t cell_end = texts.add("</", cell_name, ">");
    const std::size_t first_cell = cell_end + 1;
    for (Tcl_Size j = 0; j < columns; ++j) {
        const std::string_view a = column_attributes.count != 0
                                       ? text_of(column_attributes.objs[j])
                                       : std::string_view();
        if (a.empty()) {
            texts.add("<", cell_name, ">");
        } else {
            texts.add("<", cell_name, " ", Piece(a.data(), a.size()), ">");
        }
    }
    texts.seal();

    return stream::write_with(
        interp, stream::Slot::Document, [&](stream::Writer &w) noexcept {
            Sink sink(w);
            if (heads.count != 0) {
                sink.put(texts[row_start]);
                for (Tcl_Size j = 0; j < heads.count; ++j) {
                    sink.put_cell(texts[head_start], text_of(heads.objs[j]),
                                  texts[head_end]);
                }
                sink.put(texts[row_end]);
            }
            for (Tcl_Size i = 0; i < items.count; i += columns) {
                sink.put(texts[row_start]);
                for (Tcl_Size j = 0; j < columns; ++j) {
                    sink.put_cell(texts[first_cell + std::size_t(j)],
                                  text_of(items.objs[i + j]),
                                  texts[cell_end]);
                }
                sink.put(texts[row_end]);
            }
            sink.flush();
        });
}

/*
 * kelto::each tag ?attributes? list --
 *
 *     Returns "<tag>item</tag>" for each item of list, escaped, one after
 *     the other (as the _tag_ commands return them: quote [kelto::each li
 *     $items] writes a list's items in one call); with attributes, and
 *     they are not empty, "<tag attributes>item</tag>".
 */
int each_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    if (objc != 3 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "tag ?attributes? list");
        return TCL_ERROR;
    }
    if (check_name(interp, objv[1], false) != TCL_OK) {
        return TCL_ERROR;
    }
    Items items;
    if (get_items(interp, objv[objc - 1], items) != TCL_OK) {
        return TCL_ERROR;
    }
    std::uint64_t total = 0;
    if (measure_items(interp, items, kItemCharacterError, total) != TCL_OK) {
        return TCL_ERROR;
    }
    if (items.count == 0) {
        return TCL_OK;
    }
    const std::string_view tag = text_of(objv[1]);
    const std::string_view a =
        objc == 4 ? text_of(objv[2]) : std::string_view();
    const Piece name(tag.data(), tag.size());
    Texts texts;
    const std::size_t start =
        a.empty() ? texts.add("<", name, ">")
                  : texts.add("<", name, " ", Piece(a.data(), a.size()), ">");
    const std::size_t end = texts.add("</", name, ">");
    texts.seal();
    const Piece open = texts[start];
    const Piece close = texts[end];
    total += std::uint64_t(items.count) * (open.length + close.length);
    /* The slack of the result covers the moves of Texts::kShort bytes. */
    static_assert(kWriteSlack >= Texts::kShort, "room for a short text");
    Tcl_Obj *result = new_escaped_result(interp, total);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *out = result->bytes;
    for (Tcl_Size i = 0; i < items.count; ++i) {
        out = put_text(out, open);
        out = write_escaped(out, text_of(items.objs[i]), Context::Text);
        out = put_text(out, close);
    }
    *out = '\0';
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
