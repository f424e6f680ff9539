/*
 * index_line.cpp --
 *
 *     Putting a package's line into an index that other packages share
 *     (index_line.h), with Tcl's own parser.
 */

#include "index_line.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tcl.h>

#include "../base/tclver.h"

namespace kelto::defpkg {

namespace {

/* A version word as its numbers, without leading zeros; false if none. */
bool version_numbers(std::string_view word, std::vector<std::string_view> &out) {
    out.clear();
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = word.find('.', at);
        std::string_view number = word.substr(
            at, dot == std::string_view::npos ? std::string_view::npos
                                              : dot - at);
        if (number.empty() ||
            number.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        const std::size_t lead = number.find_first_not_of('0');
        out.push_back(lead == std::string_view::npos ? std::string_view()
                                                     : number.substr(lead));
        if (dot == std::string_view::npos) {
            break;
        }
        at = dot + 1;
    }
    while (!out.empty() && out.back().empty()) {
        out.pop_back();
    }
    return true;
}

/*
 * The index as Tcl's source reads it: the bytes before the first ^Z, with
 * each line end a line feed.  at[i] is where the character text[i] begins
 * in the raw bytes, and at[text.size()] where the part read ends, so that
 * a range of the text maps back to the bytes it came from.
 */
struct Source {
    std::string text;
    std::vector<std::size_t> at;
};

Source read_as_source(std::string_view raw) {
    Source s;
    std::size_t i = 0;
    for (; i < raw.size() && raw[i] != '\x1a'; ++i) {
        s.at.push_back(i);
        if (raw[i] == '\r') {
            s.text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        } else {
            s.text += raw[i];
        }
    }
    s.at.push_back(i);
    return s;
}

/*
 * The value of a word that holds no substitution but backslash escapes,
 * as Tcl reads it; false for any other word.
 */
bool plain_value(const Tcl_Token *word, std::string &value) {
    if (word->type != TCL_TOKEN_SIMPLE_WORD && word->type != TCL_TOKEN_WORD) {
        return false;
    }
    value.clear();
    for (int i = 1; i <= word->numComponents; ++i) {
        const Tcl_Token &part = word[i];
        if (part.type == TCL_TOKEN_TEXT) {
            value.append(part.start, static_cast<std::size_t>(part.size));
        } else if (part.type == TCL_TOKEN_BS) {
            char buffer[16];
            const int length = Tcl_UtfBackslash(part.start, nullptr, buffer);
            value.append(buffer, static_cast<std::size_t>(length));
        } else {
            return false;
        }
    }
    return true;
}

/*
 * What a parsed command is to the index: a "package ifneeded" of five
 * plain words but the last, with its name and version; or anything else.
 */
struct Declaration {
    bool ifneeded = false;
    std::string name;
    std::string version;
};

Declaration declaration_of(const Tcl_Parse &parse) {
    Declaration d;
    if (parse.numWords != 5) {
        return d;
    }
    std::string words[4];
    const Tcl_Token *word = parse.tokenPtr;
    for (std::string &w : words) {
        if (!plain_value(word, w)) {
            return d;
        }
        word += word->numComponents + 1;
    }
    if ((words[0] != "package" && words[0] != "::package") ||
        words[1] != "ifneeded") {
        return d;
    }
    d.ifneeded = true;
    d.name = std::move(words[2]);
    d.version = std::move(words[3]);
    return d;
}

/* The end of the last word of a parsed command, in its text. */
const char *end_of_words(const Tcl_Parse &parse) {
    const Tcl_Token *word = parse.tokenPtr;
    const Tcl_Token *last = word;
    for (int i = 0; i < parse.numWords; ++i) {
        last = word;
        word += word->numComponents + 1;
    }
    return last->start + last->size;
}

/* A range of the raw bytes and what takes its place. */
struct Edit {
    std::size_t begin, end;
    std::string with;
};

/*
 * Whether text ends with a line end that ends a command: one that no odd
 * run of backslashes escapes.
 */
bool ends_command(const std::string &text) {
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    std::size_t slashes = 0;
    for (std::size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i) {
        ++slashes;
    }
    return slashes % 2 == 0;
}

} // namespace

bool same_version(std::string_view a, std::string_view b) {
    std::vector<std::string_view> na, nb;
    return version_numbers(a, na) && version_numbers(b, nb) && na == nb;
}

std::string put_index_line(std::string_view old, std::string_view name,
                           std::string_view version, std::string_view line,
                           std::string_view line_end) {
    const Source source = read_as_source(old);
    const std::string &text = source.text;
    const auto raw = [&](const char *p) {
        return source.at[static_cast<std::size_t>(p - text.data())];
    };

    std::vector<Edit> edits;
    bool replaced = false;
    bool leading = true;                  /* still among the first ifneededs */
    std::size_t insert_at = text.size();  /* where a new line goes */
    const char *p = text.data();
    const char *const end = text.data() + text.size();
    while (p < end) {
        Tcl_Parse parse;
        if (Tcl_ParseCommand(nullptr, p, static_cast<Tcl_Size>(end - p), 0,
                             &parse) != TCL_OK) {
            /* source stops here too: nothing after it counts. */
            if (leading) {
                insert_at = static_cast<std::size_t>(p - text.data());
            }
            break;
        }
        const char *next = parse.commandStart + parse.commandSize;
        if (parse.numWords > 0) {
            const Declaration d = declaration_of(parse);
            if (leading && !d.ifneeded) {
                leading = false;
                insert_at = static_cast<std::size_t>(p - text.data());
            }
            if (d.ifneeded && d.name == name && same_version(d.version, version)) {
                if (!replaced && leading) {
                    edits.push_back({raw(parse.commandStart),
                                     raw(end_of_words(parse)),
                                     std::string(line)});
                    replaced = true;
                } else {
                    edits.push_back(
                        {raw(parse.commandStart), raw(next), std::string()});
                }
            }
        }
        Tcl_FreeParse(&parse);
        if (next <= p) {
            break;
        }
        p = next;
    }

    if (!replaced) {
        const std::size_t at = source.at[insert_at];
        std::string with;
        if (insert_at < text.size()) {
            /* A command of its own before what follows. */
            with.append(line).append(line_end);
        } else {
            /* After the last command, which a line end may have to end. */
            std::string ended = text;
            while (!ended.empty() && !ends_command(ended)) {
                ended += '\n';
                with.append(line_end);
            }
            with.append(line);
        }
        edits.push_back({at, at, std::move(with)});
    }

    /* The edits never overlap. */
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) {
                         return a.begin < b.begin;
                     });
    std::string out;
    std::size_t from = 0;
    for (const Edit &e : edits) {
        out.append(old.substr(from, e.begin - from));
        out.append(e.with);
        from = e.end;
    }
    out.append(old.substr(from));
    return out;
}

} // namespace kelto::defpkg
