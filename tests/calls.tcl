# calls.tcl --
#
#     Shared by the tests of the element and writer commands, the streams,
#     loading and installing: the command set the package promises, a
#     child tclsh without the package, and runCalls.
#
#     runCalls runs many commands in one child tclsh and reports, for each, its
#     completion code, its result and the exact bytes it wrote to standard
#     output.  Between two calls the child writes a separator byte with
#     [quote], through the same stdio stream as the commands, so the bytes
#     of each call can be told apart.  The report goes back on standard
#     error (a Tcl channel), apart from what the package writes.
#
#     Only for calls that leave the document stream on standard output.
#     Written bytes are reported as bytes (one character per byte), results
#     as Tcl strings.

source [file join [file dirname [info script]] helpers.tcl]

namespace eval ::kelto::test {
    variable separator \x1e

    # The element names, in command-table order.
    variable tags {
        a abbr acronym address applet area b base basefont bdo big blink
        blockquote body br button caption center cite code col colgroup dd del
        dfn dir div dl dt em fieldset font form frame frameset h1 h2 h3 h4 h5 h6
        head hr html i iframe img input ins isindex kbd label legend li link map
        menu meta noframes noscript object ol optgroup option p param pre q s
        samp script select small spacer span strike strong style sub sup table
        tbody td textarea tfoot th thead title tr tt u ul var
    }

    # The commands after the element commands, in command-table order.
    variable others {
        _doctype doctype_ __doctype _comment comment_ __comment __pi __cdata
        __element __attrlist __entity __notation __cgi rule _xml xml_ output
        quote GenElem
    }
}

# commandNames --
#
#     Every command of the package, in command-table order: five forms for
#     each tag in lower case, then in capitals, then the other commands.
proc commandNames {} {
    set names {}
    foreach tag $::kelto::test::tags {
        foreach t [list $tag [string toupper $tag]] {
            lappend names _$t ${t}_ __$t _${t}_ __${t}_
        }
    }
    return [concat $names $::kelto::test::others]
}

# runClean script ?env? --
#
#     Runs script in a new tclsh that has not loaded the package, with the
#     environment variables of the dictionary env set (an empty value
#     removes the variable).  Returns {exitcode stdoutbytes stderrbytes}.
proc runClean {script {env {}}} {
    variable ::kelto::test::seq
    set base [tmpPath clean[incr seq]]
    writeBytes $base.tcl $script
    set saved {}
    dict for {name value} $env {
        if {[info exists ::env($name)]} {
            dict set saved $name $::env($name)
        } else {
            dict set saved $name ""
        }
        if {$value eq ""} {
            unset -nocomplain ::env($name)
        } else {
            set ::env($name) $value
        }
    }
    set code 0
    try {
        exec [tcltest::interpreter] $base.tcl >$base.out 2>$base.err
    } trap CHILDSTATUS {msg opts} {
        set code [lindex [dict get $opts -errorcode] 2]
    } finally {
        # Element by element: the env array must stay linked to the
        # environment.
        dict for {name value} $saved {
            if {$value eq ""} {
                unset -nocomplain ::env($name)
            } else {
                set ::env($name) $value
            }
        }
    }
    set result [list $code [readBytes $base.out] [readBytes $base.err]]
    file delete $base.tcl $base.out $base.err
    return $result
}

# runCalls calls ?prelude? --
#
#     Evaluates prelude, then each script of calls at global level in one
#     child.  Returns one {code result written} row per call.  Raises an
#     error when the child does not end normally.
proc runCalls {calls {prelude ""}} {
    set sep $::kelto::test::separator
    set script [string map [list @PRELUDE@ $prelude @CALLS@ [list $calls] \
            @SEP@ [list $sep]] {
@PRELUDE@
set ::kelto_report {}
foreach ::kelto_call @CALLS@ {
    set ::kelto_code [catch $::kelto_call ::kelto_result]
    lappend ::kelto_report [list $::kelto_code $::kelto_result]
    quote @SEP@
}
fconfigure stderr -encoding utf-8
puts -nonewline stderr $::kelto_report
}]
    lassign [runChild $script] exit out
    set report [encoding convertfrom utf-8 $::kelto::test::stderr]
    if {$exit != 0 || [llength $report] != [llength $calls]} {
        error "child failed: exit $exit, stderr [string range $report 0 400]"
    }
    set pieces [split $out $sep]
    if {[llength $pieces] != [llength $calls] + 1 || [lindex $pieces end] ne ""} {
        error "child wrote [llength $pieces] pieces for [llength $calls] calls"
    }
    set rows {}
    foreach row $report piece [lrange $pieces 0 end-1] {
        lappend rows [list {*}$row $piece]
    }
    return $rows
}

# checkCalls table ?prelude? --
#
#     table is a flat list of rows {call code result written}.  Runs all
#     the calls in one child and returns a list of the rows that differ,
#     each as {call expected got}; empty when every row matches.
proc checkCalls {table {prelude ""}} {
    set calls {}
    set want {}
    foreach {call code result written} $table {
        lappend calls $call
        lappend want [list $code $result $written]
    }
    set bad {}
    foreach call $calls w $want got [runCalls $calls $prelude] {
        if {$w ne $got} {
            lappend bad [list $call $w $got]
        }
    }
    return $bad
}
