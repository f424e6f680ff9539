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
}

# commandNames ?set? --
#
#     Every command of the package, in command-table order, as the built
#     command table lists it; with the set html5, those of KELTO::html5.
#     That the tables hold the promised commands is checked against an
#     independent list of its own by the export test (tests/export); here
#     the tables are the reference for what a tclsh must show.
proc commandNames {{set kelto}} {
    set names {}
    foreach line [listerLines $set] {
        lappend names [lindex [split $line \t] 0]
    }
    return $names
}

# tagNames ?set? --
#
#     The element names in lower case, in command-table order.
proc tagNames {{set kelto}} {
    listerLines $set --tags
}

# voidTags --
#
#     The void elements of the HTML5 set: its tags that have no start tag
#     command.
proc voidTags {} {
    set names [commandNames html5]
    lmap t [tagNames html5] {
        if {"_$t" in $names} continue
        set t
    }
}

# commandCount what ?set? --
#
#     A count of the built command table: commands, elements (the element
#     commands), tags or others (the commands that are not element
#     commands).
proc commandCount {what {set kelto}} {
    dict get [join [listerLines $set --counts]] $what
}

# listerLines set ?option? --
#
#     The lines that the command lister prints about the set, kelto or
#     html5.
proc listerLines {set args} {
    variable ::kelto::test::listerCache
    set key [list $set {*}$args]
    if {![info exists listerCache($key)]} {
        # The lister's output does not change during a run: it is asked
        # once for each question (a start costs much under Wine).
        set tool [list $::kelto::test::commandTool]
        if {$set eq "html5"} {
            lappend tool --html5
        }
        set listerCache($key) [split [string trimright \
            [exec {*}$tool {*}$args] \n] \n]
    }
    return $listerCache($key)
}

# runClean script ?env? --
#
#     Runs script in a new tclsh that has not loaded the package, with the
#     environment variables of the dictionary env set (an empty value
#     removes the variable).  Returns {exitcode stdoutbytes stderrbytes}.
proc runClean {script {env {}}} {
    variable ::kelto::test::seq
    set src [tmpPath clean[incr seq].tcl]
    writeBytes $src $script
    set result [runTclsh [list $src] -env $env]
    file delete $src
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

# installBuild build prefix ?destdir? --
#
#     Installs the build tree build under prefix, staged in destdir when
#     given, and returns what the install printed.  The install names the
#     component that every rule of the build is in (CMake's default one),
#     so CMake lists the files installed in install_manifest_Unspecified.txt
#     and the build's install_manifest.txt stays the list of the user's own
#     install, which the uninstall target reads.
proc installBuild {build prefix {destdir ""}} {
    set env [expr {$destdir eq "" ? {} : [list DESTDIR=$destdir]}]
    execTool env -u DESTDIR {*}$env {*}[auto_execok cmake] --install $build \
        --prefix $prefix --component Unspecified
}

# installListed build prefix manifest ?destdir? --
#
#     Installs the build tree build under prefix as installBuild does, and
#     writes the list of the files installed to manifest, one a line, as
#     CMake writes install_manifest.txt (the file CMake writes itself may
#     be another test's by then).  Returns what the install printed.
proc installListed {build prefix manifest {destdir ""}} {
    set script $manifest.cmake
    writeBytes $script [format {
        set(CMAKE_INSTALL_PREFIX [[%s]])
        set(CMAKE_INSTALL_COMPONENT Unspecified)
        include([[%s]])
        string(REPLACE ";" "\n" listed "${CMAKE_INSTALL_MANIFEST_FILES}")
        file(WRITE [[%s]] "${listed}")
    } $prefix [file join $build cmake_install.cmake] $manifest]
    set env [expr {$destdir eq "" ? {} : [list DESTDIR=$destdir]}]
    try {
        execTool env -u DESTDIR {*}$env {*}[auto_execok cmake] -P $script
    } finally {
        file delete $script
    }
}

# uninstallListed manifest libraries ?destdir? --
#
#     What the uninstall target does, for the files that manifest lists:
#     cmake/KeltoUninstall.cmake with the package folder kelto2.0 and the
#     file names of the package's libraries.  Returns what it printed.
proc uninstallListed {manifest libraries {destdir ""}} {
    set env [expr {$destdir eq "" ? {} : [list DESTDIR=$destdir]}]
    execTool env -u DESTDIR {*}$env {*}[auto_execok cmake] \
        -DKELTO_MANIFEST=$manifest -DKELTO_FOLDER=kelto2.0 \
        -DKELTO_LIBRARIES=[join $libraries {;}] \
        -P [file join $::kelto::test::srcDir cmake KeltoUninstall.cmake]
}
