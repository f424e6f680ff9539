/*
 * tclver.h --
 *
 *     What a build against Tcl 8 headers and one against Tcl 9 headers do
 *     differently: the Tcl that the library asks for when it binds the
 *     stub table, and how long a Tcl value may be.
 */

#ifndef KELTO_BASE_TCLVER_H
#define KELTO_BASE_TCLVER_H

#include <climits>
#include <cstddef>

#include <tcl.h>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size; /* 8.6 headers have no Tcl_Size */
#define TCL_SIZE_MAX INT_MAX
#endif

namespace kelto::tcl {

#if TCL_MAJOR_VERSION > 8
/* A library built with Tcl 9 headers loads into Tcl 9 only. */
constexpr const char kRequiredVersion[] = "9.0";
#else
/* A library built with Tcl 8 headers loads into any Tcl 8 from 8.1 on. */
constexpr const char kRequiredVersion[] = "8.1";
#endif

/*
 * Whether the Tcl reads the escape \U0001f600 as the one character beyond
 * U+FFFF.  Tcl 9 does, and holds that character in four bytes.  Tcl 8.6
 * reads it as U+FFFD: it holds such a character as a pair of surrogates,
 * which only the two escapes \ud83d\ude00 give it (and which Tcl 9 reads
 * as two surrogates, each a character of its own).  No escape reads as
 * the one character in both.
 */
constexpr bool kReadsLongEscape = TCL_MAJOR_VERSION > 8;

/* The longest string a Tcl value may hold, in bytes. */
constexpr std::size_t kSizeMax = static_cast<std::size_t>(TCL_SIZE_MAX);

} // namespace kelto::tcl

#endif
