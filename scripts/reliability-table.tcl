# reliability-table.tcl --
#
#     Runs every fault, load, bad-input, definition-package and thread case
#     of the test suite, keeps what each one observed, and writes the table
#     doc/reliability.md.  Started by scripts/reliability-table.sh, which
#     builds the release build and sets the environment the tests read.
#
#     tclsh reliability-table.tcl ROOT WORK
#
#     ROOT is the source tree, WORK a scratch directory for the children.

lassign $argv root work
package require tcltest 2.2
tcltest::configure -testdir $root/tests -tmpdir $work \
    -load "load $::env(KELTO_LIBRARY) Kelto" -verbose {}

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

# A table cell: at most 400 characters, line breaks as \n, bytes outside
# printable ASCII as \xNN, and nothing that ends a cell or a code span.
proc cell {text} {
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

# A plain cell, with markdown's emphasis marks escaped.
proc text {text} {
    string map {_ \\_ * \\*} [cell $text]
}

# A code span, or "(empty)".
proc code {text} {
    expr {$text eq "" ? "(empty)" : "`[cell $text]`"}
}

set f [open [file join $root doc reliability.md] w]
puts $f "# Reliability: observed outcomes

Written by `scripts/reliability-table.sh`, which runs every case below
against the release build and records what it observed; run it again to
regenerate this file.  Each case runs in child tclsh processes.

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
