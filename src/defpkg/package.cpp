/*
 * package.cpp --
 *
 *     The definition package writer.  _xml opens a document and, beside it,
 *     a procedure script; __element declares an element in the document and
 *     appends its generated procedures to the script; doctype_ closes the
 *     script and writes pkgIndex.tcl beside the running script, so that a
 *     later script can package require the declared elements.
 */

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "kelto_version.h"

#include "../base/handler.h"
#include "../base/tclver.h"
#include "../platform/files.h"
#include "../stream/stream.h"
#include "path.h"
#include "words.h"

namespace kelto::defpkg {

namespace {

using stream::Slot;
using stream::Writer;

/* The procedure script's first line, and what follows its package name. */
constexpr const char kHeadRequire[] =
    "package require " KELTO_PACKAGE_NAME " " KELTO_VERSION "\n";
constexpr const char kHeadProvide[] = "package provide ";
/* What follows the package name in the package lines. */
constexpr const char kVersionWord[] = " " KELTO_VERSION;

/*
 * Whether Tcl would read text as something other than one plain word:
 * white space, or a character that substitutes, groups or ends a command.
 * Backslashes alone are handled by doubling them.
 */
bool needs_quoting(std::string_view text) {
    return text.find_first_of(" \t\n\r\v\f[]${}\";") != std::string_view::npos;
}

/* text quoted by Tcl's list rules, so that Tcl reads back exactly text. */
std::string list_element(const std::string &text) {
    int flags = 0;
    Tcl_Size room = Tcl_ScanElement(text.c_str(), &flags);
    std::string quoted(static_cast<std::size_t>(room), '\0');
    Tcl_Size length = Tcl_ConvertElement(text.c_str(), &quoted[0], flags);
    quoted.resize(static_cast<std::size_t>(length));
    return quoted;
}

/* Whether text holds a byte beyond ASCII. */
bool has_non_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

/*
 * The character that begins at text[at], as Tcl reads its string: a UTF-8
 * sequence (Tcl writes U+0000 as C0 80), or one byte that is not part of
 * one, which Tcl takes for the character of that value.  Advances at.
 */
unsigned long next_character(std::string_view text, std::size_t &at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    std::size_t follow = 0;
    unsigned long c = b;
    if (b >= 0xC0 && b <= 0xDF) {
        follow = 1;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        follow = 2;
        c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        follow = 3;
        c = b & 0x07u;
    }
    if (follow == 0 || at + follow >= text.size()) {
        ++at;
        return b;
    }
    for (std::size_t i = 1; i <= follow; ++i) {
        const unsigned char f = static_cast<unsigned char>(text[at + i]);
        if ((f & 0xC0u) != 0x80u) {
            ++at;
            return b;
        }
        c = (c << 6) | (f & 0x3Fu);
    }
    at += follow + 1;
    return c;
}

void append_u(std::string &out, unsigned long c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xFu];
    }
}

/*
 * text as a Tcl word in ASCII alone, for a file that Tcl may source in
 * any encoding (Tcl 8 on Windows reads it in the system code page, Tcl 9
 * in UTF-8): each character beyond ASCII and each control character as a
 * \u escape (a surrogate pair beyond U+FFFF), every other character that
 * Tcl could read as more than itself behind a backslash.
 */
std::string ascii_word(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[at]);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
            (b >= '0' && b <= '9') || b == '/' || b == '.' || b == '_' ||
            b == '-' || b == ':') {
            out += static_cast<char>(b);
            ++at;
        } else if (b > 0x20 && b < 0x7F) {
            out += '\\';
            out += static_cast<char>(b);
            ++at;
        } else if (b < 0x80) {
            append_u(out, b);
            ++at;
        } else {
            unsigned long c = next_character(text, at);
            if (c > 0xFFFF) {
                c -= 0x10000;
                append_u(out, 0xD800 + (c >> 10));
                append_u(out, 0xDC00 + (c & 0x3FFu));
            } else {
                append_u(out, c);
            }
        }
    }
    return out;
}

/*
 * The Tcl word for a name or path: its backslashes doubled when that is
 * all it needs (so ordinary files keep their exact form), quoted as a
 * list element otherwise.
 */
std::string tcl_word(const std::string &raw, const std::string &doubled) {
    return needs_quoting(raw) ? list_element(raw) : doubled;
}

/*
 * The word for a name or path in a generated file: as tcl_word gives it
 * when it is ASCII, and in ASCII alone otherwise, so that every Tcl reads
 * it back the same in every encoding.
 */
std::string file_word(const std::string &raw, const std::string &doubled) {
    return has_non_ascii(raw) ? ascii_word(raw) : tcl_word(raw, doubled);
}

std::string file_word(const std::string &raw) {
    return file_word(raw, double_backslashes(raw));
}


/* The drive letter that make_path takes: the drive's first byte. */
std::string_view drive_letter(const PathParts &parts) {
    return parts.drive.substr(0, 1);
}

/* Appends " " and the document's drive and directory to auto_path. */
void extend_auto_path(Tcl_Interp *interp, const PathParts &parts) {
    std::string directory(parts.drive);
    directory += parts.directory;
    const char *old =
        Tcl_GetVar(interp, "auto_path", TCL_GLOBAL_ONLY);
    std::string value(old != nullptr ? old : "");
    value += ' ';
    value += tcl_word(directory, std::string(parts.drive) +
                                     double_backslashes(parts.directory));
    Tcl_SetVar(interp, "auto_path", value.c_str(), TCL_GLOBAL_ONLY);
}

/* The first word of text from position at on; at moves past it. */
std::string_view next_word(std::string_view text, std::size_t &at) {
    while (at < text.size() && is_white(text[at])) {
        ++at;
    }
    std::size_t start = at;
    while (at < text.size() && !is_white(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

/*
 * Element names go into generated Tcl code unquoted, so they hold only
 * bytes that can never change what that code does.  A "::" would make
 * the procedure names namespace paths, which do not source; a name of
 * underscores alone gives its start and end tag procedures one name
 * (templates 3 and 4), so that one of them is lost.
 */
bool is_valid_element_name(std::string_view name, bool empty_model) {
    if (name.find("::") != std::string_view::npos) {
        return false;
    }
    if (!empty_model && name.find_first_not_of('_') == std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                  (b >= '0' && b <= '9') || b == '.' || b == '-' ||
                  b == '_' || b == ':' || b >= 0x80;
        if (!ok) {
            return false;
        }
    }
    return true;
}

/* One procedure template: the texts around the two element names. */
struct Template {
    std::string_view head;
    std::string_view middle;
    std::string_view tail;
};

constexpr Template kEmptyTemplates[] = {
    {"\nproc __", " {{s {}}}  {GenElem 0 ", " \"$s\"}"},
    {"\nproc __", "_ {{s {}}} {GenElem 1 ", " \"$s\"}"},
};

constexpr Template kContentTemplates[] = {
    {"\nproc _", " {{s {}}} {GenElem 2 ", " \"$s\"}"},
    {"\nproc ", "_ {} {GenElem 3 ", "}"},
    {"\nproc _", "_ {{s1 {}} {s2 {}}} {GenElem 4 ", " \"$s1\" \"$s2\"}"},
};

template <std::size_t N>
void write_templates(Writer &w, const Template (&templates)[N],
                     std::string_view name) {
    for (const Template &t : templates) {
        w.put(t.head.data(), t.head.size());
        w.put(name.data(), name.size());
        w.put(t.middle.data(), t.middle.size());
        w.put(name.data(), name.size());
        w.put(t.tail.data(), t.tail.size());
    }
}

/*
 * Evaluates the global info script, whatever the caller's namespace
 * holds; the script path is then the result.
 */
int eval_info_script(Tcl_Interp *interp) {
    return Tcl_EvalEx(interp, "::info script", -1, TCL_EVAL_GLOBAL);
}

/*
 * Whether path is the running script's file.  The interpreter result is
 * left empty.
 */
bool is_running_script(Tcl_Interp *interp, const std::string &path) {
    bool same = eval_info_script(interp) == TCL_OK &&
                platform::same_paths(Tcl_GetStringResult(interp),
                                     path.c_str());
    Tcl_ResetResult(interp);
    return same;
}

/*
 * The source word of the index line.  An absolute script path gives the
 * procedure script's path; a relative one would hold only from the
 * directory the script was run in, so the index builds the path from
 * its own directory, $dir, as Tcl's indexes do.
 */
std::string index_source(const std::string &script, const std::string &raw,
                         const std::string &doubled) {
    Tcl_Obj *obj = Tcl_NewStringObj(script.data(),
                                    static_cast<int>(script.size()));
    Tcl_IncrRefCount(obj);
    const bool absolute = Tcl_FSGetPathType(obj) == TCL_PATH_ABSOLUTE;
    Tcl_DecrRefCount(obj);
    if (absolute) {
        return file_word(raw, doubled);
    }
    /* The name of the procedure script in the index's own directory. */
    std::size_t cut = raw.find_last_of(platform::kPathSeparators);
    std::string tail = cut == std::string::npos ? raw : raw.substr(cut + 1);
    if (!tail.empty() && tail.front() == '~') {
        tail.insert(0, "./");  /* not a user's home directory */
    }
    return "[file join $dir " + file_word(tail) + "]";
}

/*
 * Writes the index line to pkgIndex.tcl at index_path: into a new file
 * beside it, renamed into place once the whole line is there, so that a
 * failure never leaves a partial index where a good one stood.  Returns
 * false with nothing changed and errno set when the file cannot be
 * created, or when index_path is a symbolic link (which is never written
 * through); sets lost to the reason when what was written did not reach
 * the new file.
 */
bool write_index(const std::string &index_path, const std::string &name,
                 const std::string &source, int &lost) {
    if (platform::is_link(index_path.c_str())) {
        errno = ELOOP;
        return false;
    }
    static std::atomic<unsigned> serial{0};
    std::string temp;
    FILE *index = nullptr;
    for (int attempt = 0; index == nullptr && attempt < 100; ++attempt) {
        temp = index_path + ".new" + std::to_string(platform::process_id()) +
               "-" + std::to_string(serial.fetch_add(1));
        index = platform::create_new(temp.c_str());
        if (index == nullptr && errno != EEXIST) {
            return false;
        }
    }
    if (index == nullptr) {
        return false;
    }
    {
        Writer w(index);
        w.put("package ifneeded ");
        w.put(name.data(), name.size());
        w.put(kVersionWord);
        w.put(" [list source ");
        w.put(source.data(), source.size());
        w.put(']');
    }
    if (int error = stream::finish_file(index)) {
        platform::remove_file(temp.c_str());
        lost = error;
        return true;
    }
    if (!platform::replace_file(temp.c_str(), index_path.c_str())) {
        const int error = errno;
        platform::remove_file(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

} // namespace

} // namespace kelto::defpkg

using kelto::base::fail;
using kelto::base::fail_file;
using kelto::base::Piece;
using kelto::base::wrong_args;
using kelto::defpkg::LeadBytes;
using kelto::defpkg::PathParts;
using kelto::stream::close_stream;
using kelto::stream::holds_file;
using kelto::stream::holds_path;
using kelto::stream::Links;
using kelto::stream::Loss;
using kelto::stream::open_stream;
using kelto::stream::OpenOutcome;
using kelto::stream::report;
using kelto::stream::Slot;
using kelto::stream::write_pieces;
using kelto::stream::Writer;

/*
 * _xml ?path? --
 *
 *     Opens the document file path and, beside it, the procedure script
 *     with the extension "pro"; adds the document's directory to auto_path
 *     and writes the script's package lines.
 */
KELTO_HANDLER(XmlOpen) {
    using namespace kelto::defpkg;
    using namespace kelto::base;
    if (argc < 2) {
        return TCL_OK;
    }
    const std::string path(argv[1]);
    OpenOutcome doc = open_stream(interp, Slot::Document, path.c_str());
    if (doc.held) {
        return fail(interp, kHeldError);
    }
    if (!doc.opened) {
        return fail_file(interp, kOpenError, doc.error, "opening",
                         path.c_str());
    }
    /*
     * Tcl hands every argument over as UTF-8, in which no separator or
     * full stop hides inside a character: the text is split without the
     * code page's lead bytes, whatever the code page.
     */
    const LeadBytes lead;
    const PathParts parts = split_path(path, lead);
    const std::string pro =
        make_path(drive_letter(parts), parts.directory, parts.base, "pro",
                  lead);

    /*
     * The procedure script is never written through a link, nor over the
     * document (the other stream refuses it then) or the running script.
     */
    bool pro_failed;
    int pro_error = 0;
    Loss lost = std::move(doc.earlier);
    if (is_running_script(interp, pro)) {
        lost.add(close_stream(interp, Slot::Procedure));
        pro_failed = true;
        pro_error = EEXIST;
    } else {
        OpenOutcome o =
            open_stream(interp, Slot::Procedure, pro.c_str(), Links::Refuse);
        if (o.held) {
            lost.add(close_stream(interp, Slot::Procedure));
            pro_error = EEXIST;
        }
        lost.add(std::move(o.earlier));
        pro_failed = !o.opened;
        if (!o.held) {
            pro_error = o.error;
        }
    }

    extend_auto_path(interp, parts);

    const std::string name = file_word(std::string(parts.base));
    int code = write_pieces(interp, Slot::Procedure, kHeadRequire,
                            kHeadProvide, Piece(name.data(), name.size()),
                            kVersionWord, "\n");
    if (pro_failed) {
        return fail_file(interp, kProOpenError, pro_error, "opening",
                         pro.c_str());
    }
    if (lost) {
        return report(interp, lost);
    }
    return code;
}

/*
 * __element ?declaration? --
 *
 *     Appends the generated procedures of the declared element to the
 *     procedure stream and writes "<!ELEMENT declaration>\n" to the document
 *     stream.  An element whose content model is EMPTY gets the two
 *     empty-element procedures, any other the start, end and whole-element
 *     procedures.
 */
KELTO_HANDLER(ElementDecl) {
    using namespace kelto::defpkg;
    using namespace kelto::base;
    if (argc < 2) {
        return TCL_OK;
    }
    const std::string_view declaration(argv[1]);
    std::size_t at = 0;
    const std::string_view name = next_word(declaration, at);
    const std::string_view model = next_word(declaration, at);
    if (name.empty()) {
        return wrong_args(interp, kElementUsage);
    }
    if (!is_valid_element_name(name, model == "EMPTY")) {
        return fail(interp, kNameError);
    }
    int code;
    {
        /* The name goes into Tcl code: in ASCII alone, as file_word. */
        const std::string ascii =
            has_non_ascii(name) ? ascii_word(name) : std::string();
        const std::string_view word = ascii.empty() ? name : ascii;
        Writer w(interp, Slot::Procedure);
        if (model == "EMPTY") {
            write_templates(w, kEmptyTemplates, word);
        } else {
            write_templates(w, kContentTemplates, word);
        }
        code = w.status(interp);
    }
    int declared = write_pieces(
        interp, Slot::Document, "<!ELEMENT ",
        Piece(declaration.data(), declaration.size()), ">\n");
    return code != TCL_OK ? code : declared;
}

KELTO_HANDLER(AttrlistDecl) {
    return kelto::stream::write_between(interp, argc, argv, "<!ATTLIST ",
                                        ">\n");
}

KELTO_HANDLER(EntityDecl) {
    return kelto::stream::write_between(interp, argc, argv, "<!ENTITY ",
                                        ">\n");
}

KELTO_HANDLER(NotationDecl) {
    return kelto::stream::write_between(interp, argc, argv, "<!NOTATION ",
                                        ">\n");
}

/*
 * doctype_ --
 *
 *     Writes "]>\n", which ends the internal subset.  When a procedure
 *     script is open it is closed and pkgIndex.tcl is written in the
 *     directory of the running script; the result is then that script's
 *     path, as info script gives it.
 */
KELTO_HANDLER(DoctypeClose) {
    using namespace kelto::defpkg;
    using namespace kelto::base;
    Loss document;
    {
        Writer w(interp, Slot::Document);
        w.put("]>\n", 3);
        document = w.loss();
    }
    if (!holds_file(interp, Slot::Procedure)) {
        return document ? report(interp, document) : TCL_OK;
    }
    /* An index must not point at a procedure script that lost data. */
    const Loss pro_lost = close_stream(interp, Slot::Procedure);

    if (eval_info_script(interp) != TCL_OK) {
        return TCL_ERROR;
    }
    const std::string script(Tcl_GetStringResult(interp));
    if (script.empty()) {
        return fail(interp, kNoScriptError);
    }
    const LeadBytes lead; /* UTF-8 from Tcl, as in _xml */
    const PathParts parts = split_path(script, lead);
    if (parts.base.empty()) {
        return fail(interp, kNoNameError);
    }
    if (pro_lost) {
        return report(interp, document ? document : pro_lost);
    }
    const std::string index = make_path(drive_letter(parts), parts.directory,
                                        "pkgIndex", "tcl", lead);
    const std::string source = index_source(
        script,
        make_path(drive_letter(parts), parts.directory, parts.base, "pro",
                  lead),
        make_path(drive_letter(parts), double_backslashes(parts.directory),
                  parts.base, "pro", lead));
    const std::string name = file_word(std::string(parts.base));
    /*
     * Emptying the open document would mix the index into it; replacing
     * the running script would destroy it.
     */
    const bool refused =
        holds_path(interp, Slot::Document, index.c_str()) ||
        kelto::platform::same_paths(script.c_str(), index.c_str());
    int index_lost = 0;
    if (refused || !write_index(index, name, source, index_lost)) {
        const int error = refused ? 0 : errno;
        print_error(kCreateFileError, index.c_str());
        /* The result stays the script's path; the code says why. */
        if (error != 0) {
            Tcl_SetErrno(error);
            Tcl_PosixError(interp);
        } else {
            Tcl_SetErrorCode(interp, "KELTO", kCreateFileError.word, nullptr);
        }
        return TCL_ERROR;
    }
    if (document) {
        return report(interp, document);
    }
    if (index_lost != 0) {
        return write_error(interp, index_lost, index.c_str());
    }
    return TCL_OK;
}
