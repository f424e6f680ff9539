# helpers.tcl --
#
#     Shared by the test files.  The package writes through C stdio and some
#     commands end the process, so behaviour is observed in child tclsh
#     processes whose standard output and error go to files.

package require tcltest 2.2

namespace eval ::kelto::test {
    variable seq 0
}

# runChild script ?-stdin text? ?-dir directory? ?-stdout redirection? --
#
#     Runs [loadScript] and then script in a new tclsh, in directory (the
#     temporary directory by default).  Returns {exitcode stdoutbytes}; the
#     child's standard error is left in ::kelto::test::stderr.  -stdout
#     replaces the ">file" redirection, for example with ">@stdout" or to
#     close it with ">&-"; the bytes are then empty.
proc runChild {script args} {
    variable ::kelto::test::seq
    set dir [tcltest::temporaryDirectory]
    set stdin ""
    set redirect ""
    foreach {option value} $args {
        switch -- $option {
            -stdin  {set stdin $value}
            -dir    {set dir $value}
            -stdout {set redirect $value}
            default {error "unknown option $option"}
        }
    }
    set name child[incr seq]
    set src [file join [tcltest::temporaryDirectory] $name.tcl]
    set out [file join [tcltest::temporaryDirectory] $name.out]
    set err [file join [tcltest::temporaryDirectory] $name.err]
    set f [open $src w]
    fconfigure $f -translation binary
    puts $f [tcltest::loadScript]
    puts -nonewline $f $script
    close $f
    if {$redirect eq ""} {
        set redirect ">$out"
    } else {
        close [open $out w]
    }
    set code 0
    set here [pwd]
    cd $dir
    try {
        exec [tcltest::interpreter] $src $redirect 2>$err << $stdin
    } trap CHILDSTATUS {msg opts} {
        set code [lindex [dict get $opts -errorcode] 2]
    } trap CHILDKILLED {msg opts} {
        set code [list killed [lindex [dict get $opts -errorcode] 2]]
    } finally {
        cd $here
    }
    set ::kelto::test::stderr [readBytes $err]
    set bytes [readBytes $out]
    file delete $src $out $err
    return [list $code $bytes]
}

# readBytes path --
#
#     The exact contents of a file.
proc readBytes {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return $data
}

# writeBytes path data --
#
#     Writes data to path exactly, without a line end after it.
proc writeBytes {path data} {
    set f [open $path wb]
    puts -nonewline $f $data
    close $f
}

# tmpPath name --
#
#     A path in the temporary directory.
proc tmpPath {name} {
    file join [tcltest::temporaryDirectory] $name
}

# The environment the build passes to the tests.
foreach {var key} {
    ::kelto::test::library  KELTO_LIBRARY
    ::kelto::test::pkgDir   KELTO_PKG_DIR
    ::kelto::test::srcDir   KELTO_SOURCE_DIR
    ::kelto::test::binDir   KELTO_BINARY_DIR
} {
    set $var [expr {[info exists ::env($key)] ? $::env($key) : ""}]
}

tcltest::testConstraint haveBuild [expr {$::kelto::test::binDir ne ""}]

# execTool arg... --
#
#     exec for an outside program (groff, xmllint, cmake): the sanitizer
#     runtime that the sanitizer build preloads for tclsh is kept out of
#     its environment, since it would check that program instead of ours.
proc execTool {args} {
    set saved [array get ::env LD_PRELOAD]
    unset -nocomplain ::env(LD_PRELOAD)
    try {
        exec {*}$args
    } finally {
        array set ::env $saved
    }
}

# A run under a checking tool (scripts/check-memcheck.sh) starts the
# child tclsh processes through its own wrapper.
if {[info exists ::env(KELTO_TEST_INTERPRETER)]} {
    tcltest::interpreter $::env(KELTO_TEST_INTERPRETER)
}
