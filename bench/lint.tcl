# lint.tcl --
#
#     How long kelto::lint takes over 100,000 lines of page code, written
#     as pages are: procedures with loops, conditions, command
#     substitutions within words, escaped and unescaped arguments, a
#     comment that accepts a line; and the same through kelto-lint, the
#     command-line tool, from the start of its tclsh to its exit.
#
#         tclsh bench/lint.tcl ?-lines N? ?-tool path/to/kelto-lint?
#
#     The package comes from where tclsh finds it (TCLLIBPATH=build/lib).
#     Prints the lines, the findings and the best of five runs.

package require KELTO 2.0

set lines 100000
set tool ""
foreach {option value} $argv {
    switch -- $option {
        -lines {set lines $value}
        -tool {set tool $value}
        default {error "unknown option $option"}
    }
}

# One block of page code: about 30 lines, with two findings.
set block {
# The rows of table %1$d.
proc table%1$d {rows title} {
    set heading [kelto::escape $title]
    _table {class="data"}
    quote [_caption_ $heading]\n
    foreach {name price note} $rows {
        set cell [kelto::escape $name]
        if {$price > 100} {
            quote [_tr_ "[_td_ $cell][_td_ {class="dear"} [expr {$price * 1}]]"]
        } elseif {$note ne ""} {
            quote [_tr_ "[_td_ $cell][_td_ $note]"]
        } else {
            quote [_tr_ [_td_ $cell]]\n
        }
    }
    table_
    for {set i 0} {$i < [llength $rows]} {incr i} {
        quote [_p_ "Row $i of [llength $rows]"]
    }
    set html ""
    foreach item {a b c} {
        append html [_li_ $item]
    }
    quote [_ul_ $html]\n
    switch -- $title {
        intro {quote [_p_ {The introduction.}]}
        default {quote [_p_ [kelto::attributes [list title $title]] $title]}
    }
    quote [_div_ $html] ;# kelto-lint: raw
    return [kelto::capture {quote [_b_ $heading]}]
}
}
set script "package require KELTO 2.0\n"
set n 0
while {[regexp -all \n $script] < $lines} {
    append script [format $block [incr n]]
}
set count [regexp -all \n $script]

set best ""
for {set run 0} {$run < 5} {incr run} {
    set t [clock microseconds]
    set findings [kelto::lint $script]
    set took [expr {[clock microseconds] - $t}]
    if {$best eq "" || $took < $best} {
        set best $took
    }
}
puts [format "kelto::lint: %d lines, %d findings, %.1f ms (best of 5)" \
    $count [llength $findings] [expr {$best / 1000.0}]]

if {$tool ne ""} {
    set file [file join [file dirname [file normalize [info script]]] \
        lint-bench-[pid].tcl]
    set f [open $file w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f $script
    close $f
    set best ""
    for {set run 0} {$run < 5} {incr run} {
        set t [clock microseconds]
        catch {exec [info nameofexecutable] $tool $file} out
        set took [expr {[clock microseconds] - $t}]
        if {$best eq "" || $took < $best} {
            set best $took
        }
    }
    file delete $file
    puts [format "kelto-lint: %d lines printed, %.1f ms (best of 5)" \
        [llength [split $out \n]] [expr {$best / 1000.0}]]
}
