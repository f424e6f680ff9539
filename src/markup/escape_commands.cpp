/*
 * escape_commands.cpp --
 *
 *     kelto::escape and kelto::attributes, the two commands that make text
 *     from outside safe for markup.  Unlike the table's commands they are
 *     object commands: they use the lengths Tcl already has, and a text
 *     with nothing to escape comes back as the very value it was.  Their
 *     handlers are not exported.
 */

#include <cstdint>
#include <cstring>
#include <string_view>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "escape.h"
#include "markup.h"
#include "object_commands.h"

namespace kelto::markup {

namespace {

using base::kAttributeCharacterError;
using base::kCharacterError;
using base::kNoValueError;
using base::kTwiceError;
using base::kXmlNameError;

/* Lists of more pairs than this find a name given twice by hashing. */
constexpr Tcl_Size kLinearPairs = 16;

/*
 * kelto::escape text --
 *
 *     Returns text with & < > " ' replaced by their references: the same
 *     value when there is nothing to replace.  A character that XML cannot
 *     carry is an error that names it and its index.
 */
int escape_command(ClientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]) noexcept {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "text");
        return TCL_ERROR;
    }
    const std::string_view text = text_of(objv[1]);
    const Measure m = measure_escaped(text, Context::Text);
    if (m.refused) {
        return refuse_character(interp, text, m, kCharacterError);
    }
    if (m.length == text.size()) {
        Tcl_SetObjResult(interp, objv[1]);
        return TCL_OK;
    }
    Tcl_Obj *result = new_escaped_result(interp, m.length);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    write_escaped(result->bytes, text, Context::Text);
    result->bytes[m.length] = '\0';
    return TCL_OK;
}

/*
 * The names of an attribute list seen so far.  A short list is searched
 * from the start; a long one goes into a hash table, so that no list
 * costs time quadratic in its length.
 */
class SeenNames {
  public:
    SeenNames(Tcl_Obj *const pairs[], Tcl_Size count) noexcept
        : pairs_(pairs), hashed_(count / 2 > kLinearPairs) {
        if (hashed_) {
            Tcl_InitHashTable(&table_, TCL_STRING_KEYS);
        }
    }
    ~SeenNames() {
        if (hashed_) {
            Tcl_DeleteHashTable(&table_);
        }
    }
    SeenNames(const SeenNames &) = delete;
    SeenNames &operator=(const SeenNames &) = delete;

    /*
     * Whether the name at pairs[i] was among the names before it.  An XML
     * name holds no NUL, so its bytes are a key of their own.
     */
    bool seen(Tcl_Size i) noexcept {
        if (hashed_) {
            int created;
            Tcl_CreateHashEntry(&table_, Tcl_GetString(pairs_[i]), &created);
            return !created;
        }
        const std::string_view name = text_of(pairs_[i]);
        for (Tcl_Size j = 0; j < i; j += 2) {
            if (text_of(pairs_[j]) == name) {
                return true;
            }
        }
        return false;
    }

  private:
    Tcl_Obj *const *pairs_;
    bool hashed_;
    Tcl_HashTable table_;
};

/*
 * kelto::attributes list --
 *
 *     Returns name="value" for each name and value of the list, blank
 *     separated, each value escaped for an attribute.  A name that is not
 *     an XML name, a name given twice, a name without a value and a value
 *     that XML cannot carry are errors that name it.
 */
int attributes_command(ClientData, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) noexcept {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "list");
        return TCL_ERROR;
    }
    Tcl_Size count;
    Tcl_Obj **pairs;
    if (Tcl_ListObjGetElements(interp, objv[1], &count, &pairs) != TCL_OK) {
        return TCL_ERROR;
    }
    if (count % 2 != 0) {
        return refuse_name(interp, kNoValueError, pairs[count - 1]);
    }
    /* name="value", and a blank between two of them. */
    std::uint64_t total = count > 0 ? std::uint64_t(count / 2 - 1) : 0;
    SeenNames names(pairs, count);
    for (Tcl_Size i = 0; i < count; i += 2) {
        const std::string_view name = text_of(pairs[i]);
        if (!is_xml_name(name)) {
            return refuse_name(interp, kXmlNameError, pairs[i]);
        }
        if (names.seen(i)) {
            return refuse_name(interp, kTwiceError, pairs[i]);
        }
        const std::string_view value = text_of(pairs[i + 1]);
        const Measure m = measure_escaped(value, Context::Attribute);
        if (m.refused) {
            return refuse_character(interp, value, m,
                                    kAttributeCharacterError,
                                    Tcl_GetString(pairs[i]));
        }
        total += name.size() + 3 + m.length;
    }
    Tcl_Obj *result = new_escaped_result(interp, total);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *out = result->bytes;
    for (Tcl_Size i = 0; i < count; i += 2) {
        if (i > 0) {
            *out++ = ' ';
        }
        const std::string_view name = text_of(pairs[i]);
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '=';
        *out++ = '"';
        out = write_escaped(out, text_of(pairs[i + 1]), Context::Attribute);
        *out++ = '"';
    }
    *out = '\0';
    return TCL_OK;
}

} // namespace

void create_escape_commands(Tcl_Interp *interp) noexcept {
    Tcl_CreateObjCommand(interp, "::kelto::escape", escape_command, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::kelto::attributes", attributes_command,
                         nullptr, nullptr);
}

} // namespace kelto::markup
