/*
 * messages.h --
 *
 *     The package's fixed messages (messages.def) and the one way each kind
 *     of failure is reported: as a command's result with TCL_ERROR and the
 *     error code that Tcl's try and catch read, or, where no command can be
 *     told, on standard error.
 */

#ifndef KELTO_BASE_MESSAGES_H
#define KELTO_BASE_MESSAGES_H

#include <initializer_list>

#include <tcl.h>

namespace kelto::base {

/* A fixed error: the word of its error code and its text. */
struct Message {
    const char *word;
    const char *text;
};

#define KELTO_USAGE(constant, text) inline constexpr char constant[] = text;
#define KELTO_MESSAGE(constant, word, text)                                  \
    inline constexpr Message constant = {word, text};
#define KELTO_NOTE(constant, text) inline constexpr char constant[] = text;
#include "messages.def"
#undef KELTO_NOTE
#undef KELTO_MESSAGE
#undef KELTO_USAGE

/* The usage column of a command that fails with an empty result. */
inline constexpr const char *kNoUsage = nullptr;

/*
 * Too many (or too few) arguments: the usage text as the result, or an
 * empty result where usage is null, and the error code TCL WRONGARGS;
 * the error information gains Tcl's usage line for the command name and
 * its synopsis, wrong # args: should be "_p ?attributes?", so that an
 * error trace shows what to write (none where name is null).  Returns
 * TCL_ERROR.
 */
int wrong_args(Tcl_Interp *interp, const char *usage, const char *name,
               const char *synopsis) noexcept;

/*
 * The same for the command of commands.def whose usage text is usage (a
 * constant of messages.def), for a handler that finds too few arguments
 * in its body: the row gives the name and the synopsis.
 */
int wrong_args(Tcl_Interp *interp, const char *usage) noexcept;

/*
 * Sets a fixed message as the result and {KELTO word} as the error code;
 * returns TCL_ERROR.
 */
int fail(Tcl_Interp *interp, const Message &message) noexcept;

/*
 * Sets message as the result with its "%s" replaced by texts, in order,
 * and KELTO, the message's word and the words of code as the error code;
 * returns TCL_ERROR.
 */
int fail_with(Tcl_Interp *interp, const Message &message,
              std::initializer_list<const char *> texts,
              std::initializer_list<const char *> code) noexcept;

/*
 * A fixed message for a file that the system refused, with the system's
 * reason: the error code {POSIX ENOENT {no such file or directory}} of
 * error (an errno value; {KELTO word} when it is 0), and a line of the
 * error information that names the file and what was being done with it.
 * Returns TCL_ERROR.
 */
int fail_file(Tcl_Interp *interp, const Message &message, int error,
              const char *doing, const char *path) noexcept;

/*
 * kWriteError: something written to path (null for standard output) was
 * lost, for the reason error.
 */
int write_error(Tcl_Interp *interp, int error, const char *path) noexcept;

/*
 * Writes a fixed message and a line end to standard error, its "%s"
 * replaced by text.
 */
void print_error(const Message &message, const char *text = "") noexcept;

} // namespace kelto::base

#endif
