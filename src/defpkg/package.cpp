/*
 * package.cpp --
 *
 *     The definition package writer.  _xml opens a document and, beside it,
 *     a procedure script; __element declares an element in the document and
 *     appends its generated procedures to the script; doctype_ closes the
 *     script and writes pkgIndex.tcl beside the running script, so that a
 *     later script can package require the declared elements.
 */

#include <string>
#include <string_view>

#include "kelto_version.h"

#include "../markup/markup.h"
#include "../stream/handler.h"
#include "../stream/stream.h"
#include "path.h"
#include "words.h"

namespace kelto::defpkg {

namespace {

using stream::fail;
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
    int room = Tcl_ScanElement(text.c_str(), &flags);
    std::string quoted(static_cast<std::size_t>(room), '\0');
    int length = Tcl_ConvertElement(text.c_str(), &quoted[0], flags);
    quoted.resize(static_cast<std::size_t>(length));
    return quoted;
}

/*
 * The Tcl word for a name or path: its backslashes doubled when that is
 * all it needs (so ordinary files keep their exact form), quoted as a
 * list element otherwise.
 */
std::string tcl_word(const std::string &raw, const std::string &doubled) {
    return needs_quoting(raw) ? list_element(raw) : doubled;
}

std::string tcl_word(const std::string &raw) {
    return tcl_word(raw, double_backslashes(raw));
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
 * bytes that can never change what that code does.
 */
bool is_valid_element_name(std::string_view name) {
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
 * Writes the index line to a new pkgIndex.tcl.  Returns false with
 * nothing written when the file cannot be created; sets lost when what
 * was written did not reach it.
 */
bool write_index(const std::string &index_path, const std::string &name,
                 const std::string &source, bool &lost) {
    FILE *index = fopen(index_path.c_str(), "w+");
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
    lost = !stream::finish_file(index) || lost;
    return true;
}

} // namespace

} // namespace kelto::defpkg

using kelto::defpkg::LeadBytes;
using kelto::defpkg::PathParts;
using kelto::stream::close_stream;
using kelto::stream::fail;
using kelto::stream::holds_file;
using kelto::stream::kElementUsage;
using kelto::stream::kNameError;
using kelto::stream::kOpenError;
using kelto::stream::kProOpenError;
using kelto::stream::kXmlUsage;
using kelto::stream::holds_path;
using kelto::stream::open_stream;
using kelto::stream::OpenOutcome;
using kelto::stream::Piece;
using kelto::stream::Slot;
using kelto::stream::write_error;
using kelto::stream::write_pieces;
using kelto::stream::Writer;

/*
 * _xml ?path? --
 *
 *     Opens the document file path and, beside it, the procedure script
 *     with the extension "pro"; adds the document's directory to auto_path
 *     and writes the script's package lines.
 */
KELTO_HANDLER(XmlOpen, "_xml") {
    using namespace kelto::defpkg;
    if (argc > 2) {
        return fail(interp, kXmlUsage);
    }
    if (argc < 2) {
        return TCL_OK;
    }
    const std::string path(argv[1]);
    OpenOutcome doc = open_stream(Slot::Document, path.c_str());
    if (!doc.opened) {
        return fail(interp, kOpenError);
    }
    const LeadBytes &lead = LeadBytes::process();
    const PathParts parts = split_path(path, lead);
    const std::string pro =
        make_path(drive_letter(parts), parts.directory, parts.base, "pro",
                  lead);

    /* A document named like its own script would be overwritten by it. */
    bool pro_failed;
    bool lost = doc.earlier_lost;
    if (pro == path || holds_path(Slot::Document, pro.c_str())) {
        lost = !close_stream(Slot::Procedure) || lost;
        pro_failed = true;
    } else {
        OpenOutcome o = open_stream(Slot::Procedure, pro.c_str());
        lost = o.earlier_lost || lost;
        pro_failed = !o.opened;
    }

    extend_auto_path(interp, parts);

    const std::string name = tcl_word(std::string(parts.base));
    int code = write_pieces(interp, Slot::Procedure, kHeadRequire,
                            kHeadProvide, Piece(name.data(), name.size()),
                            kVersionWord, "\n");
    if (pro_failed) {
        return fail(interp, kProOpenError);
    }
    if (lost) {
        return write_error(interp);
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
KELTO_HANDLER(ElementDecl, "__element") {
    using namespace kelto::defpkg;
    if (argc > 2) {
        return fail(interp, kElementUsage);
    }
    if (argc < 2) {
        return TCL_OK;
    }
    const std::string_view declaration(argv[1]);
    std::size_t at = 0;
    const std::string_view name = next_word(declaration, at);
    const std::string_view model = next_word(declaration, at);
    if (name.empty()) {
        return fail(interp, kElementUsage);
    }
    if (!is_valid_element_name(name)) {
        return fail(interp, kNameError);
    }
    int code;
    {
        Writer w(Slot::Procedure);
        if (model == "EMPTY") {
            write_templates(w, kEmptyTemplates, name);
        } else {
            write_templates(w, kContentTemplates, name);
        }
        code = w.status(interp);
    }
    int declared = write_pieces(
        interp, Slot::Document, "<!ELEMENT ",
        Piece(declaration.data(), declaration.size()), ">\n");
    return code != TCL_OK ? code : declared;
}

namespace {

constexpr kelto::markup::Wrapper kAttrlist = {
    kelto::stream::kAttrlistUsage, "<!ATTLIST ", ">\n"};
constexpr kelto::markup::Wrapper kEntity = {kelto::stream::kEntityUsage,
                                            "<!ENTITY ", ">\n"};
constexpr kelto::markup::Wrapper kNotation = {
    kelto::stream::kNotationUsage, "<!NOTATION ", ">\n"};

} // namespace

KELTO_HANDLER(AttrlistDecl, "__attrlist") {
    return kelto::markup::write_wrapped(interp, argc, argv, kAttrlist);
}

KELTO_HANDLER(EntityDecl, "__entity") {
    return kelto::markup::write_wrapped(interp, argc, argv, kEntity);
}

KELTO_HANDLER(NotationDecl, "__notation") {
    return kelto::markup::write_wrapped(interp, argc, argv, kNotation);
}

/*
 * doctype_ --
 *
 *     Writes "]>\n", which ends the internal subset.  When a procedure
 *     script is open it is closed and pkgIndex.tcl is written in the
 *     directory of the running script; the result is then that script's
 *     path, as info script gives it.
 */
KELTO_HANDLER(DoctypeClose, "doctype_") {
    using namespace kelto::defpkg;
    if (argc > 1) {
        return TCL_ERROR;
    }
    bool lost = write_pieces(interp, Slot::Document, "]>\n") != TCL_OK;
    if (!holds_file(Slot::Procedure)) {
        return lost ? write_error(interp) : TCL_OK;
    }
    lost = !close_stream(Slot::Procedure) || lost;

    /* Older Tcl versions write into the script they evaluate. */
    char info_script[] = "info script";
    Tcl_Eval(interp, info_script);
    const std::string script(Tcl_GetStringResult(interp));

    const LeadBytes &lead = LeadBytes::process();
    const PathParts parts = split_path(script, lead);
    const std::string index = make_path(drive_letter(parts), parts.directory,
                                        "pkgIndex", "tcl", lead);
    const std::string raw_source = make_path(
        drive_letter(parts), parts.directory, parts.base, "pro", lead);
    const std::string source = tcl_word(
        raw_source, make_path(drive_letter(parts),
                              double_backslashes(parts.directory),
                              parts.base, "pro", lead));
    const std::string name = tcl_word(std::string(parts.base));
    /* Emptying the open document would mix the index into it. */
    const bool over_document = holds_path(Slot::Document, index.c_str());
    if (over_document || !write_index(index, name, source, lost)) {
        kelto::stream::print_error(kelto::stream::kCreateFileError,
                                   index.c_str());
        return TCL_ERROR;
    }
    return lost ? write_error(interp) : TCL_OK;
}
