/*
 * package_commands.cpp --
 *
 *     The definition-package commands.  _xml opens a document and, beside
 *     it, a procedure script; __element declares an element in the
 *     document and appends its generated procedures (procedures.h) to the
 *     script; __attrlist, __entity and __notation write their declarations;
 *     doctype_ closes the script and puts its line into pkgIndex.tcl
 *     (package_index.h) beside it, in the directory that _xml added to
 *     auto_path, so that a later script can package require the declared
 *     elements: the index names the package that the procedure script
 *     provides and the procedure script that _xml opened, and the packages
 *     of one directory share its index.  The procedure script is written
 *     beside its final path and put in place by doctype_ (stream.h:
 *     open_staged), so that a run that ends before leaves the package as
 *     it was, and says so at its end (unfinished.h).  Names and paths go
 *     into the generated code as tcl_word.h quotes them.
 */

#include <string>
#include <string_view>

#include "kelto_version.h"

#include "../base/handler.h"
#include "../base/tclver.h"
#include "../platform/files.h"
#include "../stream/stream.h"
#include "declaration.h"
#include "package_index.h"
#include "path.h"
#include "procedures.h"
#include "tcl_word.h"
#include "unfinished.h"

namespace kelto::defpkg {

namespace {

/* The procedure script's first line, and what follows its package name. */
constexpr const char kHeadRequire[] =
    "package require " KELTO_PACKAGE_NAME " " KELTO_VERSION "\n";
constexpr const char kHeadProvide[] = "package provide ";

/*
 * The temporary procedure script: ".pr~", the process and a serial
 * (beside.h).  Every procedure script begins with its first line.
 */
constexpr kelto::stream::TempKind kProKind = {".pr~", kHeadRequire};

/* The drive letter that make_path takes: the drive's first byte. */
std::string_view drive_letter(const PathParts &parts) {
    return parts.drive.substr(0, 1);
}

/*
 * Whether the list text holds element, or, for an empty element (which
 * adds no element), already ends in the blank that it would add.
 */
bool holds_element(const std::string &list, const std::string &element) {
    if (element.empty()) {
        return !list.empty() && list.back() == ' ';
    }
    Tcl_Size count;
    const char **elements;
    if (Tcl_SplitList(nullptr, list.c_str(), &count, &elements) != TCL_OK) {
        return false;
    }
    bool found = false;
    for (Tcl_Size i = 0; i < count && !found; ++i) {
        found = element == elements[i];
    }
    Tcl_Free(reinterpret_cast<char *>(elements));
    return found;
}

/*
 * Appends " " and the document's drive and directory to auto_path, where
 * it does not hold that directory yet: an interpreter that writes many
 * documents into one directory adds it once.
 */
void extend_auto_path(Tcl_Interp *interp, const PathParts &parts) {
    std::string directory(parts.drive);
    directory += parts.directory;
    const char *old =
        Tcl_GetVar(interp, "auto_path", TCL_GLOBAL_ONLY);
    std::string value(old != nullptr ? old : "");
    if (holds_element(value, directory)) {
        return;
    }
    value += ' ';
    value += tcl_word(directory, std::string(parts.drive) +
                                     double_backslashes(parts.directory));
    Tcl_SetVar(interp, "auto_path", value.c_str(), TCL_GLOBAL_ONLY);
}

/* The length of the directory part of path, with its last separator. */
std::size_t directory_length(const std::string &path) {
    const std::size_t cut = path.find_last_of(platform::kPathSeparators);
    return cut == std::string::npos ? 0 : cut + 1;
}

/*
 * Whether the drive and directory that split_path found in path are the
 * directory in which the system puts the file that path names.  They are
 * not where the system reads a backslash or a colon as a byte of a name
 * (shop\x.xml and C:page.xml on POSIX): the procedure script would lie
 * in one directory and its index in a file that is no directory's index.
 */
bool is_system_directory(const std::string &path, const PathParts &parts) {
    return parts.drive.size() + parts.directory.size() ==
           directory_length(path);
}

/*
 * _xml's failure for a procedure script that would not lie in the
 * directory its package names: "error: open .pro file." with the error
 * code KELTO PROOPEN FOLDER and that directory, and a line of the error
 * information that says why.
 */
int fail_directory(Tcl_Interp *interp, const std::string &pro,
                   const PathParts &parts) {
    const std::string directory =
        std::string(parts.drive) + std::string(parts.directory);
    base::fail_with(interp, base::kProOpenError, {},
                    {"FOLDER", directory.c_str()});
    const std::string info = "\n    (opening \"" + pro + "\": \"" +
                             directory +
                             "\" is not a directory on this system)";
    Tcl_AddErrorInfo(interp, info.c_str());
    return TCL_ERROR;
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

} // namespace

} // namespace kelto::defpkg

using kelto::base::fail;
using kelto::base::fail_file;
using kelto::base::Piece;
using kelto::base::wrong_args;
using kelto::defpkg::LeadBytes;
using kelto::defpkg::PathParts;
using kelto::stream::close_stream;
using kelto::stream::Commit;
using kelto::stream::commit_staged;
using kelto::stream::holds_path;
using kelto::stream::Links;
using kelto::stream::Loss;
using kelto::stream::open_staged;
using kelto::stream::open_stream;
using kelto::stream::OpenOutcome;
using kelto::stream::report;
using kelto::stream::Slot;
using kelto::stream::Staged;
using kelto::stream::write_pieces;
using kelto::stream::Writer;

/*
 * _xml ?path? --
 *
 *     Opens the document file path and, beside it, the procedure script
 *     with the extension "pro"; adds the document's directory to auto_path
 *     where it is not there yet, and writes the script's package lines.
 */
KELTO_HANDLER(XmlOpen) {
    using namespace kelto::defpkg;
    using namespace kelto::base;
    if (argc < 2) {
        return TCL_OK;
    }
    const std::string path(argv[1]);
    OpenOutcome doc = open_stream(interp, Slot::Document, path.c_str());
    if (doc.refused) {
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
     * It is written beside its path and put in place by doctype_.
     */
    bool pro_failed;
    int pro_error = 0;
    const bool elsewhere = !is_system_directory(path, parts);
    Loss lost = std::move(doc.earlier);
    if (elsewhere) {
        lost.add(close_stream(interp, Slot::Procedure));
        pro_failed = true;
    } else if (is_running_script(interp, pro)) {
        lost.add(close_stream(interp, Slot::Procedure));
        pro_failed = true;
        pro_error = EEXIST;
    } else {
        Staged staged;
        staged.final = pro;
        staged.name = std::string(parts.base);
        staged.absolute = kelto::stream::absolute_path(pro);
        const std::string absolute = staged.absolute;
        OpenOutcome o = open_staged(interp, Slot::Procedure, std::move(staged),
                                    kProKind, Links::Refuse);
        if (o.refused) {
            lost.add(close_stream(interp, Slot::Procedure));
            pro_error = EEXIST;
        }
        lost.add(std::move(o.earlier));
        pro_failed = !o.opened;
        if (!o.refused) {
            pro_error = o.error;
        }
        if (o.opened) {
            began_package(path, absolute);
        }
    }

    extend_auto_path(interp, parts);

    const std::string name = file_word(std::string(parts.base));
    int code = write_pieces(interp, Slot::Procedure, kHeadRequire,
                            kHeadProvide, Piece(name.data(), name.size()),
                            kVersionWord, "\n");
    if (elsewhere) {
        return fail_directory(interp, pro, parts);
    }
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
        write_procedures(w, word, model == "EMPTY");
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
 *     script is open it is put in place, whole, and its package's line is
 *     put into pkgIndex.tcl beside it; the result is then the running
 *     script's path, as info script gives it.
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
    /*
     * The procedure script goes into place first, whole, so that the index
     * never names a file that is not there.  One that lost data is
     * removed instead, and gets no index.
     */
    Commit pro = commit_staged(interp, Slot::Procedure);
    if (!pro.staged) {
        return document ? report(interp, document) : TCL_OK;
    }
    ended_package(pro.kept.absolute);
    const Loss &pro_lost = pro.loss;

    if (eval_info_script(interp) != TCL_OK) {
        return TCL_ERROR;
    }
    const std::string script(Tcl_GetStringResult(interp));
    if (pro.kept.name.empty()) {
        return fail(interp, kNoNameError);
    }
    if (pro_lost) {
        return report(interp, document ? document : pro_lost);
    }
    const LeadBytes lead; /* UTF-8 from Tcl, as in _xml */
    /*
     * The index lies beside the procedure script: named for messages as
     * _xml was given the document, and written in the directory it opened
     * then, whatever the current directory is now.
     */
    const PathParts at = split_path(pro.kept.final, lead);
    const std::string index =
        make_path(drive_letter(at), at.directory, "pkgIndex", "tcl", lead);
    const std::string index_absolute =
        pro.kept.absolute.substr(0, directory_length(pro.kept.absolute)) +
        "pkgIndex.tcl";
    const PathParts parts = split_path(script, lead);
    const std::string source = index_source(
        script,
        make_path(drive_letter(parts), parts.directory, pro.kept.name,
                  "pro", lead),
        make_path(drive_letter(parts), double_backslashes(parts.directory),
                  pro.kept.name, "pro", lead),
        pro.kept.absolute, pro.kept.file);
    const std::string line =
        index_line(file_word(pro.kept.name), source);
    /*
     * Emptying the open document would mix the index into it; replacing
     * the running script would destroy it.  An index no path reaches
     * would serve nobody.
     */
    const bool refused =
        holds_path(interp, Slot::Document, index_absolute.c_str()) ||
        (!script.empty() && kelto::platform::same_paths(
                                script.c_str(), index_absolute.c_str()));
    int error = 0;
    int index_lost = 0;
    if (!refused && !kelto::platform::path_fits(index.c_str())) {
        error = ENAMETOOLONG;
    } else if (!refused &&
               !write_index(pro.kept.dir, pro.kept.name, line,
                            index_lost)) {
        error = errno != 0 ? errno : EIO;
    }
    if (refused || error != 0) {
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
