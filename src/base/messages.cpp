/*
 * messages.cpp --
 *
 *     Reporting failures: results, error codes and error information as
 *     Tcl's own commands leave them.
 */

#include "messages.h"

#include "tclver.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelto::base {

int wrong_args(Tcl_Interp *interp, const char *usage, const char *name,
               const char *synopsis) noexcept {
    // A null usage sets no result here, so whatever the interpreter already holds stays in place.
    if (usage != nullptr) {
        Tcl_SetResult(interp, const_cast<char *>(usage), TCL_STATIC);
    }
    Tcl_SetErrorCode(interp, "TCL", "WRONGARGS", nullptr);
    if (name != nullptr) {
        /* The error information begins with the result: the line follows. */
        std::string line = usage != nullptr ? "\n" : "";
        line += "wrong # args: should be \"";
        line += name;
        // An empty synopsis adds no blank after the name. The pointer is read unchecked, so a
        // caller that gives a name must give a synopsis too, if only "".
        if (*synopsis != '\0') {
            line += ' ';
            line += synopsis;
        }
        line += '"';
        Tcl_AddErrorInfo(interp, line.c_str());
    }
    return TCL_ERROR;
}

namespace {

/* Whether the usage text of a row is the one asked for. */
bool is_usage(const char *row, const char *usage) noexcept {
    // Compares addresses, not characters: usage has to be the very constant that the row names,
    // and an equal text stored elsewhere does not match. A row without a usage text matches
    // nothing, not even a null usage.
    return row != nullptr && row == usage;
}

} // namespace

int wrong_args(Tcl_Interp *interp, const char *usage) noexcept {
    const char *name = nullptr;
    const char *synopsis = nullptr;
// Expands to one test per row with no early exit, so where rows share a usage constant the last of
// them gives the name. With no match the name stays null and the usage line is left out.
#define KELTO_COMMAND(cxx, row_name, limit, row_usage, row_synopsis)         \
    if (is_usage(row_usage, usage)) {                                        \
        name = row_name;                                                     \
        synopsis = row_synopsis;                                             \
    }
#include "commands.def"
#undef KELTO_COMMAND
    return wrong_args(interp, usage, name, synopsis);
}

int fail(Tcl_Interp *interp, const Message &message) noexcept {
    // TCL_STATIC makes Tcl keep the pointer without copying, so the text must outlive the result,
    // as the constants of messages.def do.
    Tcl_SetResult(interp, const_cast<char *>(message.text), TCL_STATIC);
    Tcl_SetErrorCode(interp, "KELTO", message.word, nullptr);
    return TCL_ERROR;
}

int fail_with(Tcl_Interp *interp, const Message &m,
              std::initializer_list<const char *> texts,
              std::initializer_list<const char *> code) noexcept {
    const char *message = m.text;
    Tcl_Obj *result = Tcl_NewObj();
    auto text = texts.begin();
    // For "a %s b" and the text x, the loop appends "a " and "x", and the call after it appends "
    // b". Missing texts become empty, surplus ones are ignored, and a "%s" inside an inserted text
    // is not expanded.
    for (const char *at; (at = std::strstr(message, "%s")) != nullptr;
         message = at + 2) {
        Tcl_AppendToObj(result, message, static_cast<Tcl_Size>(at - message));
        Tcl_AppendToObj(result, text != texts.end() ? *text++ : "", -1);
    }
    Tcl_AppendToObj(result, message, -1);
    Tcl_SetObjResult(interp, result);
    // Built as a list, so a word with blanks in it stays one element of the error code.
    Tcl_Obj *words = Tcl_NewObj();
    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj("KELTO", -1));
    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj(m.word, -1));
    for (const char *word : code) {
        Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj(word, -1));
    }
    Tcl_SetObjErrorCode(interp, words);
    return TCL_ERROR;
}

int fail_file(Tcl_Interp *interp, const Message &message, int error,
              const char *doing, const char *path) noexcept {
    // Has to come first: Tcl_PosixError below replaces the KELTO error code with the POSIX one,
    // and the error information starts from the result set here.
    fail(interp, message);
    std::string info = "\n    (";
    info += doing;
    if (path != nullptr) {
        info += " \"";
        info += path;
        info += '"';
    } else {
        info += " standard output";
    }
    if (error != 0) {
        /* Tcl_PosixError reads errno, as Tcl's own channel commands do. */
        Tcl_SetErrno(error);
        info += ": ";
        info += Tcl_PosixError(interp);
    }
    info += ')';
    Tcl_AddErrorInfo(interp, info.c_str());
    return TCL_ERROR;
}

int write_error(Tcl_Interp *interp, int error, const char *path) noexcept {
    return fail_file(interp, kWriteError, error, "writing", path);
}

void print_error(const Message &message, const char *text) noexcept {
    // Only the first "%s" is replaced; a later one is printed as it stands.
    const char *at = std::strstr(message.text, "%s");
    if (at == nullptr) {
        std::fputs(message.text, stderr);
    } else {
        std::fwrite(message.text, 1,
                    static_cast<std::size_t>(at - message.text), stderr);
        std::fputs(text, stderr);
        std::fputs(at + 2, stderr);
    }
    std::fputc('\n', stderr);
}

} // namespace kelto::base
