/*
 * escape_commands.cpp --
 *
 *     kelto::escape and kelto::attributes, the two commands that make text
 *     from outside safe for markup.  Unlike the table's commands they are
 *     object commands: they use the lengths Tcl already has, and a text
 *     with nothing to escape comes back as the very value it was.  Their
 *     handlers are not exported.  kelto::attributes also refuses the
 *     values that a browser would run: URLs of other schemes than the
 *     safe ones, and script and style unless the caller names them.
 */

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "escape.h"
#include "markup.h"
#include "object_commands.h"
#include "url.h"

namespace kelto::markup {

namespace {

using base::kAttributeCharacterError;
using base::kCharacterError;
using base::kDataTypeError;
using base::kNoValueError;
using base::kRawError;
using base::kSchemeError;
using base::kSchemeNameError;
using base::kTwiceError;
using base::kXmlNameError;

/* Lists of more pairs than this find a name given twice by hashing. */
constexpr Tcl_Size kLinearPairs = 16;

/* The one option of kelto::escape. */
const char *const kEscapeOptions[] = {"-replace", nullptr};

/*
 * Makes the interpreter result text escaped for context, which measured
 * as m without a refusal.
 */
int set_escaped(Tcl_Interp *interp, std::string_view text, const Measure &m,
                Context context) noexcept {
    Tcl_Obj *result = new_escaped_result(interp, m.length);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    write_escaped(result->bytes, text, context);
    result->bytes[m.length] = '\0';
    return TCL_OK;
}

/*
 * A text of up to this many bytes after its plain start is measured and
 * then written; a longer one is escaped and checked in one pass, into
 * room guessed from this many of its bytes and grown when it fills.
 */
constexpr std::size_t kSample = 4096;

/* A guess of room, as a count of bytes no larger than a value can hold. */
std::size_t room_of(double bytes) noexcept {
    return bytes >= double(tcl::kSizeMax) ? tcl::kSizeMax
                                          : std::size_t(bytes);
}

/*
 * Sets the interpreter result to the text of obj escaped, the plain run
 * of its first run bytes copied as it is (obj itself when nothing is
 * replaced after all), or refuses its first character that XML cannot
 * carry.
 */
int escape_rest(Tcl_Interp *interp, Tcl_Obj *obj, std::string_view text,
                std::size_t run) noexcept {
    const std::string_view rest = text.substr(run);
    const std::string_view sample = rest.substr(0, kSample);
    Measure m = measure_escaped(sample, Context::Text);
    if (m.refused && sample.size() == rest.size()) {
        m.offset += run;
        return refuse_character(interp, text, m, kCharacterError);
    }
    if (sample.size() == rest.size()) {
        if (m.length == rest.size()) {
            Tcl_SetObjResult(interp, obj);
            return TCL_OK;
        }
        Tcl_Obj *result = new_escaped_result(interp, run + m.length);
        if (result == nullptr) {
            return TCL_ERROR;
        }
        std::memcpy(result->bytes, text.data(), run);
        write_escaped(result->bytes + run, rest, Context::Text);
        result->bytes[result->length] = '\0';
        return TCL_OK;
    }
    /*
     * The room: the rest as dense as the sample (a refused sample may
     * have been cut in a sequence: no guess), a thirty-second more, and
     * the room that escape_some always makes progress in.
     */
    double extras = double(rest.size()) / 32 + kEscapeRoom;
    /* Few: about one character to replace in 1 KiB of the sample. */
    Expect expect = Expect::Some;
    if (!m.refused) {
        extras += double(m.length - sample.size()) * double(rest.size()) /
                  double(sample.size());
        if (m.length - sample.size() <= sample.size() / 256) {
            expect = Expect::Few;
        }
    }
    std::size_t capacity = room_of(double(text.size()) + extras);
    Tcl_Obj *result = new_escaped_result(interp, capacity);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *bytes = result->bytes;
    std::memcpy(bytes, text.data(), run);
    std::size_t written = run;
    std::size_t read = 0;
    for (;;) {
        const Escaped e = escape_some(bytes + written, bytes + capacity,
                                      rest.substr(read), Context::Text,
                                      expect);
        written = std::size_t(e.out - bytes);
        if (e.refusal.refused) {
            m = e.refusal;
            m.offset += run + read;
            Tcl_ResetResult(interp);
            return refuse_character(interp, text, m, kCharacterError);
        }
        read += e.read;
        if (read == rest.size()) {
            break;
        }
        /* More room: the rest as dense as what was read, and a quarter. */
        const double left = double(rest.size() - read);
        const double density =
            read == 0 ? double(kMaxGrowth)
                      : double(written - run) / double(read);
        if (capacity == tcl::kSizeMax) {
            /* As long as a value can be: the rest measured decides. */
            const Measure tail = measure_escaped(rest.substr(read),
                                                 Context::Text);
            if (tail.refused) {
                m = tail;
                m.offset += run + read;
                Tcl_ResetResult(interp);
                return refuse_character(interp, text, m, kCharacterError);
            }
            if (written + tail.length > tcl::kSizeMax) {
                Tcl_ResetResult(interp);
                return base::fail(interp, base::kTooLong);
            }
            write_escaped(bytes + written, rest.substr(read), Context::Text);
            written += std::size_t(tail.length);
            break;
        }
        capacity = room_of(double(written) + left * density * 1.25 +
                           kEscapeRoom);
        bytes = static_cast<char *>(
            Tcl_Realloc(bytes, capacity + 1 + kWriteSlack));
        result->bytes = bytes;
    }
    if (written == text.size()) {
        Tcl_SetObjResult(interp, obj);
        return TCL_OK;
    }
    /*
     * What was not used of a room much larger than the text goes back.
     * A little is kept: shrunk, a large result would be a little smaller
     * than the next of its kind, which the C library then maps afresh.
     */
    if (capacity - written > written / 4 + 65536) {
        bytes = static_cast<char *>(Tcl_Realloc(bytes, written + 1));
        result->bytes = bytes;
    }
    result->length = static_cast<Tcl_Size>(written);
    bytes[written] = '\0';
    return TCL_OK;
}

/*
 * kelto::escape ?-replace? text --
 *
 *     Returns text with & < > " ' replaced by their references: the same
 *     value when there is nothing to replace.  A character that XML cannot
 *     carry is an error that names it and its index, or with -replace
 *     becomes U+FFFD.
 */
int escape_command(ClientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]) noexcept {
    if (objc != 2 && objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "?-replace? text");
        return TCL_ERROR;
    }
    int option;
    if (objc == 3 && Tcl_GetIndexFromObj(interp, objv[1], kEscapeOptions,
                                         "option", 0, &option) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *obj = objv[objc - 1];
    const std::string_view text = text_of(obj);
    const std::size_t run = plain_prefix(text, Context::Text);
    if (run == text.size()) {
        Tcl_SetObjResult(interp, obj);
        return TCL_OK;
    }
    if (objc == 3) {
        /* With -replace, a text that is refused is escaped replaced. */
        const Measure m = measure_escaped(text, Context::Text);
        if (m.refused) {
            const std::string replaced = replace_refused(text, m);
            return set_escaped(interp, replaced,
                               measure_escaped(replaced, Context::Text),
                               Context::Text);
        }
    }
    return escape_rest(interp, obj, text, run);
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

/* The options of kelto::attributes, in the order of kAttributeOptions. */
enum AttributeOption { kRaw, kSchemes, kReplace };
const char *const kAttributeOptions[] = {"-raw", "-schemes", "-replace",
                                         nullptr};

constexpr const char kAttributesUsage[] =
    "?-raw names? ?-schemes schemes? ?-replace? list";

/*
 * What the options of one call of kelto::attributes ask for.  The names
 * are copies: an option read after them may take their list's value
 * apart (Tcl_GetIndexFromObj of the same object).
 */
struct AttributeRules {
    std::vector<std::string> raw;     /* -raw, in lower case */
    std::vector<std::string> schemes; /* -schemes, in lower case */
    bool replace = false;

    /* Whether -raw names the attribute, its letters in either case. */
    bool is_raw(std::string_view name) const noexcept {
        for (const std::string &r : raw) {
            if (r.size() == name.size() &&
                std::equal(r.begin(), r.end(), name.begin(),
                           [](char a, char b) { return a == fold(b); })) {
                return true;
            }
        }
        return false;
    }

    static char fold(char c) noexcept {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }

    /* The names, in lower case. */
    static std::vector<std::string> folded(Tcl_Obj *const names[],
                                           Tcl_Size count) {
        std::vector<std::string> out;
        for (Tcl_Size i = 0; i < count; ++i) {
            std::string name(text_of(names[i]));
            for (char &c : name) {
                c = fold(c);
            }
            out.push_back(std::move(name));
        }
        return out;
    }
};

/*
 * Reads the options before the list, objv[1] to objv[objc - 2], into
 * rules; TCL_ERROR with Tcl's error or a refused scheme name.
 */
int read_attribute_options(Tcl_Interp *interp, int objc,
                           Tcl_Obj *const objv[],
                           AttributeRules &rules) noexcept {
    for (int i = 1; i < objc - 1; ++i) {
        int option;
        if (Tcl_GetIndexFromObj(interp, objv[i], kAttributeOptions, "option",
                                0, &option) != TCL_OK) {
            return TCL_ERROR;
        }
        if (option == kReplace) {
            rules.replace = true;
            continue;
        }
        if (i + 1 >= objc - 1) {
            Tcl_WrongNumArgs(interp, 1, objv, kAttributesUsage);
            return TCL_ERROR;
        }
        Tcl_Size count;
        Tcl_Obj **names;
        if (Tcl_ListObjGetElements(interp, objv[++i], &count, &names) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        if (option == kRaw) {
            rules.raw = AttributeRules::folded(names, count);
            continue;
        }
        for (Tcl_Size j = 0; j < count; ++j) {
            if (!is_scheme_name(text_of(names[j]))) {
                return refuse_name(interp, kSchemeNameError, names[j]);
            }
        }
        rules.schemes = AttributeRules::folded(names, count);
    }
    return TCL_OK;
}

/*
 * kelto::attributes ?-raw names? ?-schemes schemes? ?-replace? list --
 *
 *     Returns name="value" for each name and value of the list, blank
 *     separated, each value escaped for an attribute.  A name that is not
 *     an XML name, a name given twice, a name without a value and a value
 *     that XML cannot carry (unless -replace makes its characters U+FFFD)
 *     are errors that name it.  So are an attribute of script or style
 *     that -raw does not name, and a URL of a scheme that is neither a
 *     safe one nor given in -schemes.
 */
int attributes_command(ClientData, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) noexcept {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, kAttributesUsage);
        return TCL_ERROR;
    }
    AttributeRules rules;
    if (read_attribute_options(interp, objc, objv, rules) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Size count;
    Tcl_Obj **pairs;
    if (Tcl_ListObjGetElements(interp, objv[objc - 1], &count, &pairs) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    if (count % 2 != 0) {
        return refuse_name(interp, kNoValueError, pairs[count - 1]);
    }
    /* The values that -replace changed, by the index of their pair. */
    std::vector<std::pair<Tcl_Size, std::string>> replaced;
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
        const UrlKind kind = url_kind(name);
        const bool checked = kind != UrlKind::None && !rules.is_raw(name);
        if (checked && kind == UrlKind::Code) {
            return refuse_name(interp, kRawError, pairs[i]);
        }
        std::string_view value = text_of(pairs[i + 1]);
        Measure m = measure_escaped(value, Context::Attribute);
        if (m.refused) {
            if (!rules.replace) {
                return refuse_character(interp, value, m,
                                        kAttributeCharacterError,
                                        Tcl_GetString(pairs[i]));
            }
            replaced.emplace_back(i, replace_refused(value, m));
            value = replaced.back().second;
            m = measure_escaped(value, Context::Attribute);
        }
        if (checked) {
            const UrlRefusal r = judge_urls(value, kind, rules.schemes);
            if (!r.scheme.empty()) {
                const char *attribute = Tcl_GetString(pairs[i]);
                const bool image =
                    kind == UrlKind::Image || kind == UrlKind::Srcset;
                return r.scheme == "data" && image
                           ? base::fail_with(interp, kDataTypeError,
                                             {r.type.c_str(), attribute},
                                             {attribute, "data"})
                           : base::fail_with(interp, kSchemeError,
                                             {r.scheme.c_str(), attribute},
                                             {attribute, r.scheme.c_str()});
            }
        }
        total += name.size() + 3 + m.length;
    }
    Tcl_Obj *result = new_escaped_result(interp, total);
    if (result == nullptr) {
        return TCL_ERROR;
    }
    char *out = result->bytes;
    auto next = replaced.begin();
    for (Tcl_Size i = 0; i < count; i += 2) {
        if (i > 0) {
            *out++ = ' ';
        }
        const std::string_view name = text_of(pairs[i]);
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '=';
        *out++ = '"';
        std::string_view value = text_of(pairs[i + 1]);
        if (next != replaced.end() && next->first == i) {
            value = (next++)->second;
        }
        out = write_escaped(out, value, Context::Attribute);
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
