# tcl-search-dirs.tcl --
#
#     Prints the directories in which this tclsh looks for packages, one a
#     line: tcl_pkgPath first (where the Tcl's own packages are installed),
#     then the rest of auto_path, each once.  Run with TCLLIBPATH unset, so
#     that only what the installed Tcl searches by itself is listed.

set dirs {}
if {[info exists tcl_pkgPath]} {
    lappend dirs {*}$tcl_pkgPath
}
lappend dirs {*}$auto_path
set seen {}
foreach dir $dirs {
    set dir [file normalize $dir]
    if {$dir ni $seen} {
        lappend seen $dir
        puts $dir
    }
}
