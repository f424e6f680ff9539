/*
 * lint.cpp --
 *
 *     kelto::lint, which reads a script with Tcl's own parser and finds
 *     every argument of a command that writes markup (an element command
 *     of either set, a document writer, a procedure of a definition
 *     package, the attributes of kelto::each and kelto::rows) whose text
 *     comes from a substitution not known to be safe.  It follows the
 *     script as Tcl would run it: into the braced bodies of the commands
 *     that run them (proc, apply, if, while, for, foreach, lmap, switch,
 *     try, catch, namespace eval, dict for, kelto::capture, kelto::page)
 *     and into every command substitution.
 *
 *     Known safe is what escaped or made markup (kelto::escape,
 *     kelto::attributes, kelto::each, kelto::capture, the commands that
 *     write markup, whose arguments are checked in their turn), numbers
 *     (incr, llength, string length, clock seconds, expr unless it can
 *     return an operand as it is), lists of safe words, the script's own
 *     literal text, the result of a procedure of the script that returns
 *     only such, and a variable whose last assignment in the same body
 *     was one of them.  What a variable holds is followed through the
 *     body of its procedure in the order Tcl runs it: a branch joins the
 *     others as the safe values all of them keep, and a loop body is read
 *     again when its second round would start with less.
 *
 *     A comment "# kelto-lint: raw" on the line before a command, or
 *     ";# kelto-lint: raw" after it, accepts the command: its arguments and
 *     the substitutions in them, not the bodies it runs.
 */

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tcl.h>

#include "../base/messages.h"
#include "../base/tclver.h"
#include "escape.h"
#include "forms.h"
#include "markup.h"

namespace kelto::markup {

namespace {

using base::kLintDepth;
using base::kLintFinding;

/* What the linter knows of a command by its name. */
enum class Role {
    Writes,       /* writes every argument as markup, or into the element
                     it returns: its result is that, or empty */
    Safe,         /* returns escaped text or markup: kelto::escape ... */
    Each,         /* kelto::each: its attributes are written as given */
    Rows,         /* kelto::rows: its -attributes are written as given */
    Capture,      /* kelto::capture: runs its script here, returns markup */
    Page,         /* kelto::page: runs its last word here */
    Number,       /* llength: a number */
    Incr,         /* incr: a number, in its variable too */
    List,         /* list: safe when every word is */
    Expr,
    String,       /* string length is a number */
    Clock,        /* clock seconds ... are numbers */
    Set,
    Append,       /* append and lappend */
    Unset,
    Lassign,
    Gets,
    Scan,
    Binary,
    Regexp,
    Regsub,
    Upvar,
    Global,
    Variable,
    Array,
    Chan,
    Dict,
    Proc,
    Apply,
    If,
    While,
    For,
    Foreach,      /* foreach and lmap */
    Switch,
    Try,
    Catch,
    Namespace,
    Return,
};

struct Named {
    std::string_view name;
    Role role;
};

/* The commands of Tcl and of ::kelto that the linter reads. */
constexpr Named kKnown[] = {
    {"kelto::escape", Role::Safe},       {"kelto::attributes", Role::Safe},
    {"kelto::each", Role::Each},         {"kelto::rows", Role::Rows},
    {"kelto::capture", Role::Capture},   {"kelto::page", Role::Page},
    {"incr", Role::Incr},              {"llength", Role::Number},
    {"list", Role::List},                {"expr", Role::Expr},
    {"string", Role::String},            {"clock", Role::Clock},
    {"set", Role::Set},                  {"append", Role::Append},
    {"lappend", Role::Append},           {"unset", Role::Unset},
    {"lassign", Role::Lassign},          {"gets", Role::Gets},
    {"scan", Role::Scan},                {"binary", Role::Binary},
    {"regexp", Role::Regexp},            {"regsub", Role::Regsub},
    {"upvar", Role::Upvar},              {"global", Role::Global},
    {"variable", Role::Variable},        {"array", Role::Array},
    {"chan", Role::Chan},                {"dict", Role::Dict},
    {"proc", Role::Proc},                {"apply", Role::Apply},
    {"if", Role::If},                    {"while", Role::While},
    {"for", Role::For},                  {"foreach", Role::Foreach},
    {"lmap", Role::Foreach},             {"switch", Role::Switch},
    {"try", Role::Try},                  {"catch", Role::Catch},
    {"namespace", Role::Namespace},      {"return", Role::Return},
};

/* The element commands of both sets. */
#define KELTO_LINT_FORM(form, t, steps, upper, prefix, suffix, limit,       \
                        synopsis, bare, ending)                              \
    {KELTO_ELEMENT_NAME(t, prefix, suffix), Role::Writes},
constexpr Named kElements[] = {
#define KELTO_TAG(tag, TAG, steps)                                           \
    KELTO_BOTH_CASES(KELTO_LINT_FORM, tag, TAG, steps)
#include "tags.def"
#undef KELTO_TAG
#define KELTO_TAG5(tag, kind) KELTO_FORMS5(KELTO_LINT_FORM, tag, kind)
#include "tags5.def"
#undef KELTO_TAG5
};
#undef KELTO_LINT_FORM

/*
 * The commands of the command table that write no text of their
 * arguments into markup: they take a path, nothing, or ignore it.
 */
constexpr std::string_view kNotWriters[] = {"doctype_", "comment_",
                                            "_comment", "_xml",
                                            "xml_",     "output"};

/* The other commands of the table: each writes its arguments. */
constexpr std::string_view kWriters[] = {
#define KELTO_COMMAND(cpp, name, limit, usage, synopsis) name,
#include "../base/commands.def"
#undef KELTO_COMMAND
};

/* Every name the linter knows, once. */
const std::unordered_map<std::string_view, Role> &known_commands() {
    static const std::unordered_map<std::string_view, Role> table = [] {
        std::unordered_map<std::string_view, Role> t;
        for (const Named &n : kKnown) {
            t.emplace(n.name, n.role);
        }
        for (const Named &n : kElements) {
            t.emplace(n.name, n.role);
        }
        for (std::string_view name : kWriters) {
            if (std::find(std::begin(kNotWriters), std::end(kNotWriters),
                          name) == std::end(kNotWriters)) {
                t.emplace(name, Role::Writes);
            }
        }
        return t;
    }();
    return table;
}

/* Tcl's functions of expr, which return numbers whatever they are given. */
constexpr std::string_view kMathFunctions[] = {
    "abs",    "acos",     "asin",        "atan",     "atan2", "bool",
    "ceil",   "cos",      "cosh",        "double",   "entier", "exp",
    "floor",  "fmod",     "hypot",       "int",      "isqrt", "log",
    "log10",  "max",      "min",         "pow",      "rand",  "round",
    "sin",    "sinh",     "sqrt",        "srand",    "tan",   "tanh",
    "wide",   "isfinite", "isinf",       "isnan",    "isnormal",
    "issubnormal",        "isunordered",
};

/* Scripts within scripts deeper than this are not followed. */
constexpr int kMaxDepth = 200;

/* A substitution's text in a finding is cut to about this many bytes. */
constexpr std::size_t kShownLength = 40;

/*
 * The variables of one body that hold known-safe text, by name ("x",
 * "a(key)").
 */
using Safe = std::set<std::string, std::less<>>;

/* Keeps in a only what b holds too: what every way through keeps. */
void keep_common(Safe &a, const Safe &b) {
    for (auto it = a.begin(); it != a.end();) {
        it = b.count(*it) != 0 ? std::next(it) : a.erase(it);
    }
}

/* A token's text. */
std::string_view text_of(const Tcl_Token *t) noexcept {
    return {t->start, static_cast<std::size_t>(t->size)};
}

/*
 * Whether word is written as it is, braced or without a substitution or
 * a backslash; text is then what it says.
 */
bool literal(const Tcl_Token *word, std::string_view &text) noexcept {
    if (word->type != TCL_TOKEN_SIMPLE_WORD) {
        return false;
    }
    text = text_of(word + 1);
    return true;
}

/* What word says when it is written as it is, else empty. */
std::string_view literal_or_empty(const Tcl_Token *word) noexcept {
    std::string_view text;
    return literal(word, text) ? text : std::string_view();
}

/* One element of a Tcl list, where it stands in the script. */
struct Element {
    std::string_view text;  /* between its braces or quotes, if any */
    bool plain;             /* its text is its value: braced, or no "\" */
};

/*
 * The elements of a list written in a script, as Tcl splits it; stops at
 * the first that is not well formed.
 */
std::vector<Element> list_elements(std::string_view list) {
    std::vector<Element> out;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' ||
               c == '\f' || c == '\r';
    };
    std::size_t i = 0;
    const std::size_t n = list.size();
    for (;;) {
        while (i < n && space(list[i])) {
            ++i;
        }
        if (i == n) {
            return out;
        }
        if (list[i] == '{') {
            const std::size_t start = ++i;
            int level = 1;
            for (; i < n && level > 0; ++i) {
                if (list[i] == '\\') {
                    ++i;
                } else if (list[i] == '{') {
                    ++level;
                } else if (list[i] == '}') {
                    --level;
                }
            }
            if (level != 0 || (i < n && !space(list[i]))) {
                return out;
            }
            out.push_back({list.substr(start, i - 1 - start), true});
        } else {
            const bool quoted = list[i] == '"';
            const std::size_t start = quoted ? ++i : i;
            bool backslash = false;
            while (i < n && (quoted ? list[i] != '"' : !space(list[i]))) {
                if (list[i] == '\\') {
                    backslash = true;
                    ++i;
                }
                ++i;
            }
            if (quoted && i >= n) {
                return out;
            }
            out.push_back({list.substr(start, std::min(i, n) - start),
                           !backslash});
            if (quoted) {
                ++i;
            }
        }
    }
}

/* What a body of a procedure returns, as its return commands say. */
struct Returns {
    bool safe = true;
};

struct Finding {
    std::size_t offset;  /* of the substitution, in the whole script */
    std::string command; /* the command's name as written */
    std::string word;    /* the argument as written */
    std::string message;
};

/*
 * One reading of a script.  known names the procedures of the script
 * found to return known-safe text in the reading before; the reading
 * finds them again, with what it knows now, in found.
 */
class Reader {
  public:
    Reader(Tcl_Interp *interp, std::string_view script,
           const std::set<std::string, std::less<>> &known)
        : interp_(interp), script_(script), known_(known) {}

    /* Reads the whole script. */
    void run() {
        Safe globals;
        read_script(script_, globals, 0);
        for (const auto &[name, safe] : procs_) {
            if (safe) {
                found_.insert(name);
            }
        }
    }

    const std::vector<Finding> &findings() const noexcept {
        return findings_;
    }
    const std::set<std::string, std::less<>> &found() const noexcept {
        return found_;
    }

  private:
    /*
     * Reads each command of script with the variables of its body in
     * safe; returns whether its result (its last command's) is known
     * safe.
     */
    bool read_script(std::string_view script, Safe &safe, int depth,
                     bool accepted = false) {
        if (depth > kMaxDepth) {
            add(script.data(), "", "", kLintDepth.text);
            return false;
        }
        const auto parse = std::make_unique<Tcl_Parse>();
        const char *p = script.data();
        const char *const end = p + script.size();
        bool result = true;
        while (p < end) {
            if (Tcl_ParseCommand(interp_, p, static_cast<Tcl_Size>(end - p),
                                 0, parse.get()) != TCL_OK) {
                add(parse->term, "", "", Tcl_GetStringResult(interp_));
                Tcl_ResetResult(interp_);
                return false;
            }
            if (parse->numWords > 0) {
                result = read_command(*parse, script, safe, depth, accepted);
            }
            p = parse->commandStart + parse->commandSize;
            Tcl_FreeParse(parse.get());
        }
        return result;
    }

    /* The words of a command, with the first substitution of each that
     * is not known safe (null where there is none). */
    struct Words {
        std::vector<const Tcl_Token *> word;
        std::vector<const Tcl_Token *> taint;
        std::size_t size() const noexcept { return word.size(); }
        bool safe(std::size_t i) const noexcept { return taint[i] == nullptr; }
    };

    bool read_command(const Tcl_Parse &parse, std::string_view script,
                      Safe &safe, int depth, bool inherited) {
        const bool accepted = inherited || marked(parse, script);
        Words w;
        w.word.reserve(static_cast<std::size_t>(parse.numWords));
        const Tcl_Token *t = parse.tokenPtr;
        for (Tcl_Size i = 0; i < parse.numWords; ++i) {
            w.word.push_back(t);
            t += 1 + t->numComponents;
        }
        for (const Tcl_Token *word : w.word) {
            w.taint.push_back(read_word(word, safe, depth, accepted));
        }
        std::string_view name = literal_or_empty(w.word[0]);
        while (name.substr(0, 2) == "::") {
            name.remove_prefix(2);
        }
        const auto &table = known_commands();
        const auto it = table.find(name);
        if (it != table.end()) {
            return apply_role(it->second, w, safe, depth, accepted);
        }
        if (is_element_shape(name)) {
            return apply_role(Role::Writes, w, safe, depth, accepted);
        }
        const std::size_t colon = name.rfind("::");
        return known_.count(colon == std::string_view::npos
                                ? name
                                : name.substr(colon + 2)) != 0;
    }

    /*
     * Whether name has the shape of an element command that returns its
     * element, _t_ or __t_, as the procedures of a definition package
     * have it.
     */
    static bool is_element_shape(std::string_view name) noexcept {
        if (name.size() < 3 || name.front() != '_' || name.back() != '_') {
            return false;
        }
        std::string_view tag = name.substr(1, name.size() - 2);
        if (tag.front() == '_') {
            tag.remove_prefix(1);
        }
        return !tag.empty() && tag.front() != '_' && tag.back() != '_' &&
               is_xml_name(tag);
    }

    /*
     * Reads the substitutions of word in order, the command substitutions
     * as scripts of the same body; returns the first whose text is not
     * known safe, or null.
     */
    const Tcl_Token *read_word(const Tcl_Token *word, Safe &safe, int depth,
                               bool accepted) {
        const Tcl_Token *taint = nullptr;
        const Tcl_Token *const end = word + 1 + word->numComponents;
        for (const Tcl_Token *t = word + 1; t < end;) {
            if (t->type == TCL_TOKEN_COMMAND) {
                if (!read_script({t->start + 1,
                                  static_cast<std::size_t>(t->size - 2)},
                                 safe, depth + 1, accepted) &&
                    taint == nullptr) {
                    taint = t;
                }
                ++t;
            } else if (t->type == TCL_TOKEN_VARIABLE) {
                if (!read_variable(t, safe, depth, accepted) &&
                    taint == nullptr) {
                    taint = t;
                }
                t += 1 + t->numComponents;
            } else {
                ++t;
            }
        }
        return taint;
    }

    /*
     * Whether the variable of token t holds known-safe text; reads the
     * command substitutions of its index.
     */
    bool read_variable(const Tcl_Token *t, Safe &safe, int depth,
                       bool accepted) {
        const Tcl_Token *const end = t + 1 + t->numComponents;
        std::string name(text_of(t + 1));
        bool plain = true;
        if (t->numComponents > 1) {
            name += '(';
            for (const Tcl_Token *i = t + 2; i < end; ++i) {
                if (i->type == TCL_TOKEN_TEXT) {
                    name += text_of(i);
                } else {
                    plain = false;
                    if (i->type == TCL_TOKEN_COMMAND) {
                        read_script({i->start + 1,
                                     static_cast<std::size_t>(i->size - 2)},
                                    safe, depth + 1, accepted);
                    }
                }
            }
            name += ')';
        }
        return plain && safe.count(name) != 0;
    }

    /*
     * What the named variable of word holds from now on.  A name that is
     * not written as it is (a substitution) may be any variable: one that
     * is not known safe then makes every variable unknown, or every
     * element of its array.
     */
    static void assign(const Tcl_Token *word, bool holds_safe, Safe &safe) {
        std::string_view name;
        if (literal(word, name)) {
            if (holds_safe) {
                safe.emplace(name);
            } else {
                safe.erase(std::string(name));
            }
            return;
        }
        if (holds_safe) {
            return;
        }
        const std::string_view first =
            word->numComponents > 0 && word[1].type == TCL_TOKEN_TEXT
                ? text_of(word + 1)
                : std::string_view();
        const std::size_t paren = first.find('(');
        if (paren == std::string_view::npos || paren == 0) {
            safe.clear();
            return;
        }
        const std::string array(first.substr(0, paren + 1));
        for (auto it = safe.begin(); it != safe.end();) {
            it = it->compare(0, array.size(), array) == 0 ? safe.erase(it)
                                                         : std::next(it);
        }
    }

    /* Every variable of a literal list of names holds what holds_safe says. */
    static void assign_list(const Tcl_Token *word, bool holds_safe,
                            Safe &safe) {
        std::string_view names;
        if (!literal(word, names)) {
            return;
        }
        for (const Element &e : list_elements(names)) {
            if (holds_safe) {
                safe.emplace(e.text);
            } else {
                safe.erase(std::string(e.text));
            }
        }
    }

    /* Reports word i of a command that writes it, unless it is safe. */
    void check(const Words &w, std::size_t i, bool accepted) {
        if (accepted || i >= w.size() || w.safe(i)) {
            return;
        }
        const Tcl_Token *t = w.taint[i];
        std::string shown(text_of(t));
        if (t->type == TCL_TOKEN_COMMAND &&
            (shown.size() > kShownLength ||
             shown.find('\n') != std::string::npos)) {
            std::size_t cut = std::min(shown.find('\n'), kShownLength - 4);
            while (cut > 0 &&
                   ((static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80 ||
                    std::strchr(" \t\\", shown[cut - 1]) != nullptr)) {
                --cut;
            }
            shown = shown.substr(0, cut) + " ...]";
        }
        /* The message's two texts: the command and the substitution. */
        const std::string_view texts[] = {text_of(w.word[0]), shown};
        std::string message;
        std::size_t k = 0;
        for (const char *m = kLintFinding.text; *m != '\0'; ++m) {
            if (m[0] == '%' && m[1] == 's' && k < 2) {
                message += texts[k++];
                ++m;
            } else {
                message += *m;
            }
        }
        add(t->start, text_of(w.word[0]), text_of(w.word[i]), message);
    }

    void add(const char *at, std::string_view command, std::string_view word,
             std::string message) {
        findings_.push_back({static_cast<std::size_t>(at - script_.data()),
                             std::string(command), std::string(word),
                             std::move(message)});
    }

    /*
     * Whether a comment accepts the command: "# kelto-lint: raw" on a line
     * of its own right before it, or ";# kelto-lint: raw" after it.
     */
    bool marked(const Tcl_Parse &parse, std::string_view script) const {
        const char *const begin = script.data();
        const char *const end = begin + script.size();
        const char *after = parse.commandStart + parse.commandSize;
        if (after > parse.commandStart && after[-1] == ';') {
            while (after < end && (*after == ' ' || *after == '\t')) {
                ++after;
            }
            if (after < end && is_marker(after, end)) {
                return true;
            }
        }
        if (parse.commentSize == 0) {
            return false;
        }
        const char *const comments = parse.commentStart;
        const char *const comments_end = comments + parse.commentSize;
        for (const char *c = comments_end; c < parse.commandStart; ++c) {
            if (*c == '\n') {
                return false;
            }
        }
        /* The last line of the comments, and what stands before it. */
        const char *line = comments_end - 1;
        while (line > comments && line[-1] != '\n') {
            --line;
        }
        const char *before = line;
        while (before > begin && (before[-1] == ' ' || before[-1] == '\t')) {
            --before;
        }
        if (before > begin && before[-1] != '\n') {
            return false;
        }
        while (*line == ' ' || *line == '\t') {
            ++line;
        }
        return is_marker(line, comments_end);
    }

    /* Whether the comment at p says "# kelto-lint: raw". */
    static bool is_marker(const char *p, const char *end) {
        static constexpr std::string_view kTool = "kelto-lint:";
        static constexpr std::string_view kRaw = "raw";
        const auto blanks = [&] {
            while (p < end && (*p == ' ' || *p == '\t')) {
                ++p;
            }
        };
        if (p >= end || *p++ != '#') {
            return false;
        }
        const auto starts = [&](std::string_view text) {
            return std::string_view(p, std::size_t(end - p))
                       .substr(0, text.size()) == text;
        };
        blanks();
        if (!starts(kTool)) {
            return false;
        }
        p += kTool.size();
        blanks();
        if (!starts(kRaw)) {
            return false;
        }
        p += kRaw.size();
        return p == end || !(std::isalnum(static_cast<unsigned char>(*p)) ||
                             *p == '_' || *p == '-');
    }

    /* Reads a braced body as a script of the same body; its result. */
    bool read_body(const Tcl_Token *word, Safe &safe, int depth) {
        std::string_view body;
        return literal(word, body) && read_script(body, safe, depth + 1);
    }

    /*
     * Reads the body of a procedure or a lambda, whose variables are its
     * own; whether it returns known-safe text only.
     */
    bool read_procedure(std::string_view body, int depth) {
        Safe own;
        Returns returns;
        Returns *const outer = std::exchange(returns_, &returns);
        const bool last = read_script(body, own, depth + 1);
        returns_ = outer;
        return last && returns.safe;
    }

    /*
     * Reads a loop's body (and what runs with it each round), with safe
     * as the variables hold them at its start; safe becomes what they
     * hold after the loop, which may not have run at all.  A body that
     * would start its next round with less known safe is read again
     * from that, and its findings are that reading's.
     */
    template <typename Round>
    void read_loop(Safe &safe, Round round) {
        const std::size_t mark = findings_.size();
        Safe after = safe;
        round(after);
        Safe start = safe;
        keep_common(start, after);
        if (start.size() != safe.size()) {
            findings_.resize(mark);
            after = start;
            round(after);
        }
        keep_common(safe, after);
    }

    /* What a command does with the variables and returns, by its role. */
    bool apply_role(Role role, const Words &w, Safe &safe, int depth,
                    bool accepted) {
        const std::size_t n = w.size();
        const auto word_is = [&](std::size_t i, std::string_view text) {
            return i < n && literal_or_empty(w.word[i]) == text;
        };
        switch (role) {
        case Role::Writes:
            for (std::size_t i = 1; i < n; ++i) {
                check(w, i, accepted);
            }
            return true;
        case Role::Safe:
            return true;
        case Role::Each: {
            /* Options first (a tag never begins with "-"), then tag
             * ?attributes? list. */
            std::size_t i = 1;
            while (!option(w, i).empty()) {
                ++i;
            }
            if (n - i == 3) {
                check(w, i + 1, accepted);
            }
            return true;
        }
        case Role::Rows:
            for (std::size_t i = 1; i + 3 < n; ++i) {
                if (word_is(i, "-attributes")) {
                    check(w, ++i, accepted);
                }
            }
            return false;
        case Role::Capture:
            if (n == 2) {
                read_body(w.word[1], safe, depth);
            }
            return true;
        case Role::Page:
            if (n >= 2) {
                read_body(w.word[n - 1], safe, depth);
            }
            return false;
        case Role::Incr:
            if (n >= 2) {
                assign(w.word[1], true, safe);
            }
            return true;
        case Role::Number:
            return true;
        case Role::List:
            for (std::size_t i = 1; i < n; ++i) {
                if (!w.safe(i)) {
                    return false;
                }
            }
            return true;
        case Role::Expr:
            return n == 2 && read_expression(w.word[1], safe, depth, accepted);
        case Role::String:
            return word_is(1, "length");
        case Role::Clock:
            return word_is(1, "seconds") || word_is(1, "milliseconds") ||
                   word_is(1, "microseconds") || word_is(1, "clicks");
        case Role::Set:
            if (n == 2) {
                return read_named(w.word[1], safe);
            }
            if (n == 3) {
                assign(w.word[1], w.safe(2), safe);
                return w.safe(2);
            }
            return false;
        case Role::Append: {
            if (n < 2) {
                return false;
            }
            bool all = read_named(w.word[1], safe);
            for (std::size_t i = 2; i < n; ++i) {
                all = all && w.safe(i);
            }
            assign(w.word[1], all, safe);
            return all;
        }
        case Role::Unset:
            for (std::size_t i = 1; i < n; ++i) {
                if (!word_is(i, "-nocomplain") && !word_is(i, "--")) {
                    assign(w.word[i], false, safe);
                }
            }
            return false;
        case Role::Lassign: {
            std::string_view list;
            const bool mine = n >= 2 && literal(w.word[1], list);
            for (std::size_t i = 2; i < n; ++i) {
                assign(w.word[i], mine, safe);
            }
            return false;
        }
        case Role::Gets:
            if (n == 3) {
                assign(w.word[2], false, safe);
            }
            return false;
        case Role::Chan:
            if (word_is(1, "gets") && n == 4) {
                assign(w.word[3], false, safe);
            }
            return false;
        case Role::Scan:
            for (std::size_t i = 3; i < n; ++i) {
                assign(w.word[i], false, safe);
            }
            return false;
        case Role::Binary:
            if (word_is(1, "scan")) {
                for (std::size_t i = 4; i < n; ++i) {
                    assign(w.word[i], false, safe);
                }
            }
            return false;
        case Role::Regexp:
        case Role::Regsub: {
            std::size_t i = 1;
            for (std::string_view o; !(o = option(w, i)).empty();) {
                i += o == "-start" ? 2 : 1;
                if (o == "--") {
                    break;
                }
            }
            if (role == Role::Regexp) {
                for (std::size_t v = i + 2; v < n; ++v) {
                    assign(w.word[v], false, safe);
                }
            } else if (i + 3 < n) {
                assign(w.word[i + 3], false, safe);
            }
            return false;
        }
        case Role::Upvar:
            for (std::size_t i = (n - 1) % 2 == 1 ? 3 : 2; i < n; i += 2) {
                assign(w.word[i], false, safe);
            }
            return false;
        case Role::Global:
            for (std::size_t i = 1; i < n; ++i) {
                assign(w.word[i], false, safe);
            }
            return false;
        case Role::Variable:
            for (std::size_t i = 1; i < n; i += 2) {
                assign(w.word[i], false, safe);
            }
            return false;
        case Role::Array:
            if (n >= 3 && (word_is(1, "set") || word_is(1, "unset"))) {
                std::string_view name;
                if (literal(w.word[2], name)) {
                    const std::string array = std::string(name) + '(';
                    safe.erase(std::string(name));
                    for (auto it = safe.begin(); it != safe.end();) {
                        it = it->compare(0, array.size(), array) == 0
                                 ? safe.erase(it)
                                 : std::next(it);
                    }
                }
            }
            return false;
        case Role::Dict:
            return read_dict(w, safe, depth);
        case Role::Proc:
            if (n == 4) {
                std::string_view name, body;
                if (literal(w.word[1], name) && literal(w.word[3], body)) {
                    const std::size_t colon = name.rfind("::");
                    if (colon != std::string_view::npos) {
                        name.remove_prefix(colon + 2);
                    }
                    const bool returns_safe = read_procedure(body, depth);
                    auto [it, added] = procs_.emplace(name, returns_safe);
                    if (!added) {
                        it->second = it->second && returns_safe;
                    }
                }
            }
            return false;
        case Role::Apply: {
            std::string_view lambda;
            if (n >= 2 && literal(w.word[1], lambda)) {
                const std::vector<Element> parts = list_elements(lambda);
                if (parts.size() >= 2 && parts[1].plain) {
                    return read_procedure(parts[1].text, depth);
                }
            }
            return false;
        }
        case Role::If:
            return read_if(w, safe, depth, accepted);
        case Role::While:
            if (n == 3) {
                read_expression(w.word[1], safe, depth, accepted);
                read_loop(safe,
                          [&](Safe &s) { read_body(w.word[2], s, depth); });
            }
            return false;
        case Role::For:
            if (n == 5) {
                read_body(w.word[1], safe, depth);
                read_expression(w.word[2], safe, depth);
                read_loop(safe, [&](Safe &s) {
                    read_body(w.word[4], s, depth);
                    read_body(w.word[3], s, depth);
                    read_expression(w.word[2], s, depth);
                });
            }
            return false;
        case Role::Foreach:
            if (n >= 4 && n % 2 == 0) {
                read_loop(safe, [&](Safe &s) {
                    for (std::size_t i = 1; i + 1 < n; i += 2) {
                        std::string_view list;
                        assign_list(w.word[i], literal(w.word[i + 1], list),
                                    s);
                    }
                    read_body(w.word[n - 1], s, depth);
                });
            }
            return false;
        case Role::Switch:
            return read_switch(w, safe, depth);
        case Role::Try:
            return read_try(w, safe, depth);
        case Role::Catch:
            if (n >= 2) {
                Safe after = safe;
                read_body(w.word[1], after, depth);
                keep_common(safe, after);
                for (std::size_t i = 2; i < n; ++i) {
                    assign(w.word[i], false, safe);
                }
            }
            return false;
        case Role::Namespace:
            if (n == 4 && word_is(1, "eval")) {
                std::string_view body;
                if (literal(w.word[3], body)) {
                    Safe own;
                    read_script(body, own, depth + 1);
                }
            }
            return false;
        case Role::Return: {
            std::size_t i = 1;
            bool normal = true;
            for (std::string_view o; i + 1 < n && !(o = option(w, i)).empty();
                 i += 2) {
                const std::string_view code = literal_or_empty(w.word[i + 1]);
                if (o == "-code" && code != "ok" && code != "0") {
                    normal = false;
                }
            }
            const bool value_safe = !normal || i >= n || w.safe(i);
            if (returns_ != nullptr && !value_safe) {
                returns_->safe = false;
            }
            /* As the last command of a body: what the body returns. */
            return value_safe;
        }
        }
        return false;
    }

    /* Word i when it is written as it is and is an option, else empty. */
    static std::string_view option(const Words &w, std::size_t i) noexcept {
        const std::string_view o =
            i < w.size() ? literal_or_empty(w.word[i]) : std::string_view();
        return o.substr(0, 1) == "-" ? o : std::string_view();
    }

    /* Whether the variable that word names holds known-safe text. */
    static bool read_named(const Tcl_Token *word, const Safe &safe) {
        std::string_view name;
        return literal(word, name) && safe.count(name) != 0;
    }

    /* if, with its branches joined. */
    bool read_if(const Words &w, Safe &safe, int depth, bool accepted) {
        const std::size_t n = w.size();
        Safe joined;
        bool first = true;
        bool result = true;
        bool otherwise = false;
        const auto branch = [&](std::size_t i) {
            Safe s = safe;
            result = read_body(w.word[i], s, depth) && result;
            if (first) {
                joined = std::move(s);
                first = false;
            } else {
                keep_common(joined, s);
            }
        };
        std::size_t i = 1;
        while (i < n) {
            read_expression(w.word[i], safe, depth, accepted);
            if (++i < n && literal_or_empty(w.word[i]) == "then") {
                ++i;
            }
            if (i >= n) {
                break;
            }
            branch(i++);
            if (i >= n) {
                break;
            }
            const std::string_view keyword = literal_or_empty(w.word[i]);
            if (keyword == "elseif") {
                ++i;
                continue;
            }
            if (keyword == "else") {
                ++i;
            }
            if (i < n) {
                branch(i);
                otherwise = true;
            }
            break;
        }
        if (!otherwise) {
            keep_common(joined, safe);
        }
        if (!first) {
            safe = std::move(joined);
        }
        return result;
    }

    /* switch, in either form, with its bodies joined. */
    bool read_switch(const Words &w, Safe &safe, int depth) {
        const std::size_t n = w.size();
        std::size_t i = 1;
        std::vector<const Tcl_Token *> vars;
        for (std::string_view o; !(o = option(w, i)).empty();) {
            if (o == "--") {
                ++i;
                break;
            }
            if ((o == "-matchvar" || o == "-indexvar") && i + 1 < n) {
                vars.push_back(w.word[++i]);
            }
            ++i;
        }
        ++i; /* the string */
        std::vector<std::string_view> bodies;
        bool fallback = false;
        if (i + 1 == n) {
            std::string_view list;
            if (!literal(w.word[i], list)) {
                return false;
            }
            const std::vector<Element> parts = list_elements(list);
            for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
                fallback = k + 2 == parts.size() && parts[k].text == "default";
                if (parts[k + 1].plain && parts[k + 1].text != "-") {
                    bodies.push_back(parts[k + 1].text);
                }
            }
        } else {
            for (std::size_t k = i; k + 1 < n; k += 2) {
                fallback =
                    k + 2 == n && literal_or_empty(w.word[k]) == "default";
                std::string_view body;
                if (literal(w.word[k + 1], body) && body != "-") {
                    bodies.push_back(body);
                }
            }
        }
        for (const Tcl_Token *v : vars) {
            assign(v, false, safe);
        }
        Safe joined = safe;
        bool result = true;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            Safe s = safe;
            result = read_script(bodies[k], s, depth + 1) && result;
            if (k == 0 && fallback) {
                joined = std::move(s);
            } else {
                keep_common(joined, s);
            }
        }
        safe = std::move(joined);
        return result;
    }

    /* try, its handlers and its finally. */
    bool read_try(const Words &w, Safe &safe, int depth) {
        const std::size_t n = w.size();
        if (n < 2) {
            return false;
        }
        Safe body = safe;
        bool result = read_body(w.word[1], body, depth);
        Safe handler_start = safe;
        keep_common(handler_start, body);
        Safe joined = body;
        std::size_t i = 2;
        while (i < n) {
            const std::string_view keyword = literal_or_empty(w.word[i]);
            if ((keyword == "on" || keyword == "trap") && i + 3 < n) {
                Safe s = handler_start;
                assign_list(w.word[i + 2], false, s);
                result = read_body(w.word[i + 3], s, depth) && result;
                keep_common(joined, s);
                i += 4;
            } else if (keyword == "finally" && i + 1 < n) {
                read_body(w.word[i + 1], joined, depth);
                i += 2;
            } else {
                break;
            }
        }
        safe = std::move(joined);
        return result;
    }

    /* The subcommands of dict that assign a variable or run a body. */
    bool read_dict(const Words &w, Safe &safe, int depth) {
        const std::size_t n = w.size();
        const std::string_view sub = n > 1 ? literal_or_empty(w.word[1]) : "";
        if ((sub == "for" || sub == "map") && n == 5) {
            std::string_view d;
            const bool mine = literal(w.word[3], d);
            read_loop(safe, [&](Safe &s) {
                assign_list(w.word[2], mine, s);
                read_body(w.word[4], s, depth);
            });
        } else if (sub == "set" || sub == "unset" || sub == "append" ||
                   sub == "lappend" || sub == "incr" || sub == "update" ||
                   sub == "with") {
            if (n > 2) {
                assign(w.word[2], false, safe);
            }
            if (sub == "update") {
                for (std::size_t i = 4; i + 1 < n; i += 2) {
                    assign(w.word[i], false, safe);
                }
            }
            if ((sub == "update" || sub == "with") && n > 3) {
                read_body(w.word[n - 1], safe, depth);
            }
        }
        return false;
    }

    /*
     * Reads a braced expression: the command substitutions in it, as
     * scripts of the same body.  Returns whether its value is known safe:
     * an operator's result is a number or a truth, but for "?", whose
     * value is one of its operands; a function's is a number if it is
     * one of Tcl's; an operand alone is its own text.
     */
    bool read_expression(const Tcl_Token *word, Safe &safe, int depth,
                         bool accepted = false) {
        std::string_view text;
        if (!literal(word, text)) {
            return false;
        }
        const auto parse = std::make_unique<Tcl_Parse>();
        if (Tcl_ParseExpr(nullptr, text.data(),
                          static_cast<Tcl_Size>(text.size()),
                          parse.get()) != TCL_OK) {
            return false;
        }
        /* Each substitution's verdict, and which stand in an index. */
        const Tcl_Size count = parse->numTokens;
        std::vector<char> known(static_cast<std::size_t>(count), 1);
        for (Tcl_Size k = 0; k < count; ++k) {
            const Tcl_Token *t = parse->tokenPtr + k;
            if (t->type == TCL_TOKEN_COMMAND) {
                known[std::size_t(k)] = read_script(
                    {t->start + 1, static_cast<std::size_t>(t->size - 2)},
                    safe, depth + 1, accepted);
            } else if (t->type == TCL_TOKEN_VARIABLE) {
                known[std::size_t(k)] =
                    read_variable(t, safe, depth, accepted);
                for (Tcl_Size j = 1; j <= t->numComponents; ++j) {
                    known[std::size_t(k + j)] = 2; /* in the name */
                }
                k += t->numComponents;
            }
        }
        const bool result = expression_safe(parse->tokenPtr, 0, known);
        Tcl_FreeParse(parse.get());
        return result;
    }

    /* Whether the subexpression at token k of an expression is safe. */
    static bool expression_safe(const Tcl_Token *tokens, Tcl_Size k,
                                const std::vector<char> &known) {
        const Tcl_Token &sub = tokens[k];
        const Tcl_Size last = k + sub.numComponents;
        if (sub.numComponents > 0 &&
            tokens[k + 1].type == TCL_TOKEN_OPERATOR) {
            const std::string_view op = text_of(tokens + k + 1);
            if (op == "?") {
                std::vector<Tcl_Size> operands;
                for (Tcl_Size j = k + 2; j <= last;
                     j += 1 + tokens[j].numComponents) {
                    operands.push_back(j);
                }
                return operands.size() == 3 &&
                       expression_safe(tokens, operands[1], known) &&
                       expression_safe(tokens, operands[2], known);
            }
            if (!op.empty() &&
                std::isalpha(static_cast<unsigned char>(op[0])) &&
                op != "eq" && op != "ne" && op != "in" && op != "ni" &&
                op != "lt" && op != "le" && op != "gt" && op != "ge") {
                return std::find(std::begin(kMathFunctions),
                                 std::end(kMathFunctions),
                                 op) != std::end(kMathFunctions);
            }
            return true;
        }
        for (Tcl_Size j = k + 1; j <= last; ++j) {
            if (known[std::size_t(j)] == 0) {
                return false;
            }
        }
        return true;
    }

    Tcl_Interp *interp_;
    std::string_view script_;
    const std::set<std::string, std::less<>> &known_;
    std::vector<Finding> findings_;
    /* The procedures read, and whether every definition returns safely. */
    std::unordered_map<std::string, bool> procs_;
    std::set<std::string, std::less<>> found_;
    /* The return commands of the procedure body being read, if any. */
    Returns *returns_ = nullptr;
};

/* Readings of a script while they find more procedures that return safely. */
constexpr int kMaxReadings = 5;

/*
 * kelto::lint script --
 *
 *     Returns the findings of script, in the order of the script: for
 *     each a list {line column command word message}, where line and
 *     column (counted in characters, both from 1) are those of the
 *     substitution, command the command's name and word the argument as
 *     written.  A script Tcl cannot parse gives one finding where the
 *     parser stopped, with Tcl's message and no command or word.
 */
int lint_command(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) noexcept {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script");
        return TCL_ERROR;
    }
    Tcl_Size length;
    const char *text = Tcl_GetStringFromObj(objv[1], &length);
    const std::string_view script(text, static_cast<std::size_t>(length));
    std::set<std::string, std::less<>> known;
    std::vector<Finding> findings;
    for (int reading = 0; reading < kMaxReadings; ++reading) {
        Reader reader(interp, script, known);
        reader.run();
        findings = reader.findings();
        if (reader.found() == known) {
            break;
        }
        known = reader.found();
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) {
                         return a.offset < b.offset;
                     });
    Tcl_Obj *result = Tcl_NewObj();
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t at = 0;
    for (const Finding &f : findings) {
        for (; at < f.offset; ++at) {
            if (script[at] == '\n') {
                ++line;
                line_start = at + 1;
            }
        }
        std::size_t column = 1;
        for (std::size_t i = line_start; i < f.offset; ++i) {
            column += (static_cast<unsigned char>(script[i]) & 0xC0) != 0x80;
        }
        Tcl_Obj *item[] = {
            Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(line)),
            Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(column)),
            Tcl_NewStringObj(f.command.data(),
                             static_cast<Tcl_Size>(f.command.size())),
            Tcl_NewStringObj(f.word.data(),
                             static_cast<Tcl_Size>(f.word.size())),
            Tcl_NewStringObj(f.message.data(),
                             static_cast<Tcl_Size>(f.message.size()))};
        Tcl_ListObjAppendElement(nullptr, result, Tcl_NewListObj(5, item));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

} // namespace

void create_lint_command(Tcl_Interp *interp) noexcept {
    Tcl_CreateObjCommand(interp, "::kelto::lint", lint_command, nullptr,
                         nullptr);
}

} // namespace kelto::markup
