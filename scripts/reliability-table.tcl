# reliability-table.tcl --
#
#     Runs every fault, load, bad-input, definition-package and thread case
#     of the test suite against a build, keeps what each one observed, and
#     writes the table doc/reliability.md.
#
#     tclsh scripts/reliability-table.tcl ?BUILD?
#
#     BUILD is a build directory of this tree, build/ by default; it is
#     configured when it has not been yet, and brought up to date.  The cases then run in a child of the tclsh that build was
#     made for, with the environment the build gives the tests, in the
#     scratch folder BUILD/reliability/, which also keeps the run's log.
#     The table names that folder <scratch> (and the source tree <source>,
#     the build <build>, the library of the Tcl <tcl-library> and the last
#     folder of its auto_path <tcl-path>), so that it reads the same
#     wherever it was made.

set root [file dirname [file dirname [file normalize [info script]]]]

if {[lindex $argv 0] ne "-run"} {
    if {[llength $argv] > 1} {
        puts stderr "usage: tclsh scripts/reliability-table.tcl ?BUILD?"
        exit 2
    }
    set build [file normalize [expr {[llength $argv] ? [lindex $argv 0]
                                     : [file join $root build]}]]
    if {![file exists [file join $build CMakeCache.txt]]} {
        exec cmake -S $root -B $build >@ stdout 2>@ stderr
    }
    exec cmake --build $build >@ stdout 2>@ stderr
    # The tclsh that CMake found for the build.
    set f [open [file join $build CMakeCache.txt]]
    set found [regexp -line {^TCL_TCLSH:[A-Z]*=(.*)$} [read $f] -> tclsh]
    close $f
    if {!$found} {
        puts stderr "no TCL_TCLSH in $build/CMakeCache.txt"
        exit 1
    }
    set work [file join $build reliability]
    file delete -force $work
    file mkdir $work
    set log [file join $work run.log]
    if {[catch {
        exec $tclsh [file normalize [info script]] -run $build $work >& $log
    }]} {
        set f [open $log]
        puts stderr [string trimright [read $f]]
        close $f
        exit 1
    }
    puts "wrote doc/reliability.md (log: $log)"
    exit 0
}

# The child: the environment the build gives the tests, then every case.
lassign $argv - build work
set pkgDir [file join $build lib kelto2.0]
set library [glob -nocomplain -directory $pkgDir \
    *kelto*[info sharedlibextension]]
if {[llength $library] != 1} {
    error "not one library in $pkgDir: $library"
}
set library [lindex $library 0]
array set env [list KELTO_LIBRARY $library KELTO_PKG_DIR $pkgDir \
    KELTO_SOURCE_DIR $root KELTO_BINARY_DIR $build]
# The fault sweep's injector, where the build made one.
set injector [file join $build tests inject libkelto_iofault.so]
if {[file exists $injector]} {
    set env(KELTO_FAULT_INJECTOR) $injector
}

package require tcltest 2.2
tcltest::configure -testdir $root/tests -tmpdir $work \
    -load [list load $library Kelto] -verbose {}

# Every test's body is run through record, which keeps what it returned.
namespace eval ::table {
    variable observed
    variable cases {}
}
proc ::table::record {name body} {
    variable observed
    set code [catch {uplevel 1 $body} result options]
    set observed($name) [expr {$code == 0 ? $result : "error: $result"}]
    return -options $options $result
}
rename ::tcltest::test ::tcltest::RecordedTest
proc ::tcltest::test {name description args} {
    if {[dict exists $args -body]} {
        dict set args -body \
            [list ::table::record $name [dict get $args -body]]
        lappend ::table::cases [list $name $description \
            [expr {[dict exists $args -result] ? [dict get $args -result] : ""}] \
            $::table::file]
    }
    uplevel 1 [list ::tcltest::RecordedTest $name $description {*}$args]
}

set groups {
    fault    "Faults"
    sweep    "Fault sweep"
    defpkg   "Definition packages"
    load     "Load"
    badinput "Bad input"
    threads  "Threads"
}
foreach {area title} $groups {
    set ::table::file $area
    namespace eval :: [list source [file join $root tests $area.test]]
}

# The over-limit sweep, with every command's outcome kept: the code, the
# result and what reached stdout, grouped by outcome.
set script $::kelto::test::sweep
append script {
    proc sweepAll {rows} {
        foreach {name limit expected} $rows {
            set args [lrepeat [expr {$limit + 1}] {id="x"}]
            if {$name eq "GenElem"} {
                set args {4 n a c x}
            }
            set code [catch {$name {*}$args} result]
            quote \x01
            puts -nonewline stderr "[list $name $code $result]\x02"
        }
    }
}
set rows [::kelto::test::overLimitCalls]
lappend rows GenElem 4 {}
set dir [file join $work sweep]
file mkdir $dir
lassign [::runChild "$script\nsweepAll [list $rows]" -dir $dir] \
    status out
set written [split $out \x01]
set outcomes {}
set i 0
foreach line [lrange [split $::kelto::test::stderr \x02] 0 end-1] {
    lassign $line name code result
    set key [list $code $result [lindex $written $i]]
    dict lappend outcomes $key $name
    incr i
}

# The folders of this run as the table names them, the deepest first; a
# path may appear as given or normalized.
set places {}
foreach {dir name} [list $work <scratch> $build <build> $root <source> \
        [info library] <tcl-library> [lindex $::auto_path end] <tcl-path>] {
    foreach form [lsort -unique [list $dir [file normalize $dir]]] {
        lappend places $form $name
    }
}

# A table cell: the folders of this run by name, at most 400 characters,
# line breaks as \n, bytes outside printable ASCII as \xNN, and nothing
# that ends a cell or a code span.
proc cell {text} {
    set text [string map $::places $text]
    set more [expr {[string length $text] > 400}]
    set text [string range $text 0 399]
    set out {}
    foreach c [split $text {}] {
        scan $c %c n
        if {$c eq "\n"} {
            append out {\n}
        } elseif {$c eq "|"} {
            append out {\|}
        } elseif {$c eq "`"} {
            append out '
        } elseif {$n < 32 || $n > 126} {
            append out [format {\x%02x} $n]
        } else {
            append out $c
        }
    }
    if {$more} {
        append out …
    }
    return $out
}

# A plain cell, with markdown's emphasis marks and "<" escaped.
proc text {text} {
    string map {_ \\_ * \\* < \\<} [cell $text]
}

# A code span, or "(empty)".
proc code {text} {
    expr {$text eq "" ? "(empty)" : "`[cell $text]`"}
}

set f [open [file join $root doc reliability.md] w]
puts $f "# Reliability: observed outcomes

Written by `tclsh scripts/reliability-table.tcl`, which runs every case
below against the release build and records what it observed; run it
again to regenerate this file.  Each case runs in child tclsh processes,
in a scratch folder of the build; a path in that folder is shown as
`<scratch>/...` (and the Tcl's own library and the last folder of its
`auto_path` as `<tcl-library>` and `<tcl-path>`).

The outcome column is the value the case observed, as its test builds it
(a line break is shown as \\n).  In most cases it starts with the child's
exit status and the bytes it wrote to stdout; then come the lines the
child wrote to stderr, usually the completion code and result of each
command it checked (`1 {error: can not write file}`), and then the
files left behind with their bytes.  \"As expected\" says whether that is
exactly the value the test requires.
"
foreach {area title} $groups {
    puts $f "## $title\n"
    puts $f "| case | what | observed outcome | as expected |"
    puts $f "|---|---|---|---|"
    foreach c $::table::cases {
        lassign $c name description expected file
        if {$file ne $area} {
            continue
        }
        if {[info exists ::table::observed($name)]} {
            set got $::table::observed($name)
            set ok [expr {$got eq $expected ? "yes" : "**no**"}]
        } else {
            set got "(not run: constraint not met)"
            set ok "skipped"
        }
        puts $f "| $name | [text $description] | [code $got] | $ok |"
    }
    puts $f ""
}

# The fault sweep, call by call: rows that differ only in the error the
# call failed with share a row.
puts $f "## Fault sweep: every I/O call failed once

Each case ran once clean, with the injector of tests/inject counting the
package's system calls on its files and standard output (the writes and
closes under fflush and fclose too); then once for each call and each
error, with that call failing.  The outcome is what the command running
then returned (the script ends there, as on an error it does not catch),
or, after the last command, what the end of the process did; \"nothing
lost\" means the run wrote everything the clean run wrote.  The index
column says whether pkgIndex.tcl is the old one or the new one.  \"As
required\" checks the sweep's rules (see tests/sweep.test); the
procedure script's rule (the index names the old procedure script or
the new one, whole) is checked by sweep-1.4.
"
if {![info exists ::kelto::test::sweepRows]
        || ![dict size $::kelto::test::sweepRows]} {
    puts $f "(not run: the build has no injector, or the system no\
        seccomp filters)\n"
} else {
    dict for {id entry} $::kelto::test::sweepRows {
        lassign $entry what rows
        set commands [dict get $::kelto::test::sweepCases $id commands]
        set shown [lmap c $commands {
            if {[string length $c] > 40} {
                set c "[lindex $c 0] <[string length [lindex $c 1]] bytes>"
            }
            code $c
        }]
        puts $f "### [string toupper [string index $what 0]][string range $what 1 end]\n"
        puts $f "Commands: [join $shown {, }].\n"
        puts $f "| call | file | errors | outcome | index | as required |"
        puts $f "|---|---|---|---|---|---|"
        set merged {}
        foreach row $rows {
            lassign $row kind n file errno outcome index pro violations
            set key [list $kind $n $file $outcome $index $pro $violations]
            dict lappend merged $key $errno
        }
        dict for {key errnos} $merged {
            lassign $key kind n file outcome index pro violations
            if {[llength $violations]} {
                set ok "**no**: [text [join $violations {; }]]"
            } elseif {$pro ne ""} {
                set ok "**no** (known): [text "old index, $pro"]"
            } else {
                set ok yes
            }
            puts $f "| $kind $n | [text $file] | [join $errnos {, }] |\
                [text $outcome] | $index | $ok |"
        }
        puts $f ""
    }
}

puts $f "## Every command with one argument too many

Each command of the command table called with one argument more than it
takes (GenElem, which ignores extra arguments, with mode 4 and one
argument more than that mode uses), in a child with the document stream
on stdout.  Commands with the same outcome share a row.  Child exit
status: $status.
"
puts $f "| commands | completion code | result | written to stdout |"
puts $f "|---|---|---|---|"
set elements {}
foreach {name limit result} [::kelto::test::overLimitCalls] {
    if {![dict exists $::kelto::test::writerLimits $name]} {
        lappend elements $name
    }
}
dict for {key names} $outcomes {
    lassign $key code result bytes
    set others {}
    set shown 0
    foreach name $names {
        if {$name ni $elements} {
            lappend others [code $name]
        } else {
            incr shown
        }
    }
    if {$shown == [llength $elements]} {
        set list [linsert $others 0 "all $shown element commands"]
    } else {
        set list [lmap name $names {code $name}]
    }
    puts $f "| [join $list {, }] | $code | [code $result] | [code $bytes] |"
}
close $f
