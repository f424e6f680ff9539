# all.tcl --
#
#     Runs the tcltest suite against a build of the package:
#
#         tclsh tests/all.tcl ?-load {load LIBRARY Kelto}? ?tcltest options?
#
#     The library is the one that -load names, else the one that the
#     environment variable KELTO_LIBRARY names, else the one in build/ of
#     the source tree (as "cmake -S . -B build" makes it; for Tcl 9 first
#     the one in build9/).  The build tree
#     is the one that holds the library (KELTO_BINARY_DIR, KELTO_PKG_DIR
#     and KELTO_SOURCE_DIR override what is found).  Without a library the
#     run stops at once and says how to run it.  The tests' files go to
#     -tmpdir, by default tests/tmp/all in the build tree (or a directory
#     of its own in the system's temporary directory), never the current
#     one.  The exit status is 1 when any test failed.

package require Tcl 8.6-
package require tcltest 2.2
namespace import tcltest::*

namespace eval ::kelto::all {
    variable tests [file dirname [file normalize [info script]]]
    variable source [file dirname $tests]

    # The load script of the package folder dir, as its index gives it.
    proc indexLoad {dir} {
        set index [file join $dir pkgIndex.tcl]
        if {![file isfile $index]} {
            return ""
        }
        set child [interp create]
        try {
            $child eval [list set dir $dir]
            $child eval [list source $index]
            set version [lindex [$child eval package versions KELTO] 0]
            return [$child eval [list package ifneeded KELTO $version]]
        } on error {} {
            return ""
        } finally {
            interp delete $child
        }
    }

    # setDefault name value: sets the environment variable name when unset.
    proc setDefault {name value} {
        if {![info exists ::env($name)] && $value ne ""} {
            set ::env($name) $value
        }
    }

    variable load ""
    foreach {option value} $::argv {
        if {$option eq "-load"} {
            set load $value
        }
    }
    if {$load eq "" && [info exists ::env(KELTO_LIBRARY)]} {
        set load [list load $::env(KELTO_LIBRARY) Kelto]
    }
    # The build for the running Tcl: build9/ (as scripts/check.sh makes
    # it) for Tcl 9, build/ for either; the index names the library of
    # the running Tcl, which that build may not have made.
    if {[package vsatisfies [package provide Tcl] 9.0-]} {
        set builds {build9 build}
    } else {
        set builds {build}
    }
    foreach build $builds {
        if {$load eq ""} {
            set load [indexLoad [file join $source $build lib kelto2.0]]
            if {![file exists [lindex $load 1]]} {
                set load ""
            }
        }
    }
    if {$load eq ""} {
        puts stderr "all.tcl: no KELTO library: build it in build/\
            (cmake -S . -B build && cmake --build build) or name it:\
            tclsh tests/all.tcl -load {load /path/to/libkelto.so Kelto}"
        exit 2
    }

    # The build tree around a library at build/lib/kelto2.0/.
    if {[lindex $load 0] eq "load" && [llength $load] >= 2} {
        set library [file normalize [lindex $load 1]]
        set load [lreplace $load 1 1 $library]
        set pkgDir [file dirname $library]
        set build [file dirname [file dirname $pkgDir]]
        setDefault KELTO_LIBRARY $library
        setDefault KELTO_PKG_DIR $pkgDir
        if {[file isfile [file join $build CMakeCache.txt]]} {
            setDefault KELTO_BINARY_DIR $build
        }
    }
    setDefault KELTO_SOURCE_DIR $source

    variable tmpdir ""
    foreach {option value} $::argv {
        if {$option eq "-tmpdir"} {
            set tmpdir $value
        }
    }
    if {$tmpdir eq ""} {
        if {[info exists ::env(KELTO_BINARY_DIR)]} {
            set tmpdir [file join $::env(KELTO_BINARY_DIR) tests tmp all]
        } else {
            set tmpdir /tmp
            foreach name {TMPDIR TEMP TMP} {
                if {[info exists ::env($name)]} {
                    set tmpdir $::env($name)
                    break
                }
            }
            set tmpdir [file join $tmpdir kelto-tests-[pid]]
        }
    }
}

set ::kelto::all::options {}
foreach {option value} $argv {
    if {$option ne "-load"} {
        lappend ::kelto::all::options $option $value
    }
}
configure {*}$::kelto::all::options -load $::kelto::all::load \
    -tmpdir $::kelto::all::tmpdir -testdir $::kelto::all::tests
exit [runAllTests]
