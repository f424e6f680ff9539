# helpers.tcl --
#
#     Shared by the test files.  The package writes through C stdio and some
#     commands end the process, so behaviour is observed in child tclsh
#     processes whose standard output and error go to files.

package require tcltest 2.2

namespace eval ::kelto::test {
    variable seq 0
}

# runTclsh argv ?-dir directory? ?-env dict? ?-stdin text? ?-stdout redirection? --
#
#     The one way the tests start a child: the test interpreter with the
#     words of argv, in directory (the temporary directory by default),
#     with the environment variables of the dictionary env set for it (an
#     empty value removes the variable).  Returns {exitcode stdoutbytes
#     stderrbytes}; the exit code of a killed child is {killed SIGNAL}.
#     -stdout replaces the ">file" redirection, for example with ">@stdout"
#     or ">&-"; the stdout bytes are then empty.
proc runTclsh {argv args} {
    variable ::kelto::test::seq
    set dir [tcltest::temporaryDirectory]
    set env {}
    set stdin ""
    set redirect ""
    foreach {option value} $args {
        switch -- $option {
            -dir    {set dir $value}
            -env    {set env $value}
            -stdin  {set stdin $value}
            -stdout {set redirect $value}
            default {error "unknown option $option"}
        }
    }
    set base [file join [tcltest::temporaryDirectory] run[incr seq]]
    if {$redirect eq ""} {
        set redirect ">$base.out"
    }
    close [open $base.out w]
    set saved [array get ::env]
    dict for {name value} $env {
        if {$value eq ""} {
            unset -nocomplain ::env($name)
        } else {
            set ::env($name) $value
        }
    }
    set code 0
    set here [pwd]
    cd $dir
    # Under heavy load Wine now and then fails to start a process at all:
    # "couldn't execute ...: invalid argument" (POSIX EINVAL).  No child
    # ran then, so on Windows such a start is tried once more; anywhere
    # else, and the second time, the error stands.
    set starts [expr {$::tcl_platform(platform) eq "windows" ? 2 : 1}]
    try {
        while 1 {
            try {
                exec [tcltest::interpreter] {*}$argv $redirect \
                    2>$base.err << $stdin
            } trap {POSIX EINVAL} {msg opts} {
                if {[incr starts -1] > 0} {
                    continue
                }
                return -options $opts $msg
            }
            break
        }
    } trap CHILDSTATUS {msg opts} {
        set code [lindex [dict get $opts -errorcode] 2]
    } trap CHILDKILLED {msg opts} {
        set code [list killed [lindex [dict get $opts -errorcode] 2]]
    } finally {
        cd $here
        # Element by element: the env array must stay linked to the
        # environment.
        dict for {name value} $env {
            if {[dict exists $saved $name]} {
                set ::env($name) [dict get $saved $name]
            } else {
                unset -nocomplain ::env($name)
            }
        }
    }
    set result [list $code [readBytes $base.out] [readBytes $base.err]]
    file delete $base.out $base.err
    return $result
}

# runChild script ?option value ...? --
#
#     Runs [loadScript] and then script in a new tclsh (runTclsh takes the
#     options).  Returns {exitcode stdoutbytes}; the child's standard error
#     is left in ::kelto::test::stderr.
proc runChild {script args} {
    variable ::kelto::test::seq
    set src [file join [tcltest::temporaryDirectory] child[incr seq].tcl]
    writeBytes $src "[tcltest::loadScript]\n$script"
    lassign [runTclsh [list $src] {*}$args] code out err
    file delete $src
    set ::kelto::test::stderr $err
    return [list $code $out]
}

# caseDir name --
#
#     A new empty directory of that name in the temporary directory, for
#     the files of one case.
proc caseDir {name} {
    set dir [tmpPath $name]
    file delete -force $dir
    file mkdir $dir
    return $dir
}

# readBytes path --
#
#     The contents of a file, as the package would have written it on
#     POSIX: see fromTextMode.
proc readBytes {path} {
    fromTextMode [readRaw $path]
}

# readRaw path --
#
#     The exact contents of a file.
proc readRaw {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return $data
}

# fromTextMode data --
#
#     The package writes its files and standard output in text mode: on
#     Windows every line feed arrives as carriage return and line feed.
#     There, bytes in which every line feed follows a carriage return come
#     back with each such pair as one line feed, which is exactly what was
#     written; anything else (a file the tests wrote themselves, or text
#     with a bare line feed, which text mode never gives) comes back
#     unchanged, so that a comparison shows it.
proc fromTextMode {data} {
    if {$::tcl_platform(platform) ne "windows"
            || [regexp {(?:^|[^\r])\n} $data]} {
        return $data
    }
    string map {\r\n \n} $data
}

# writeBytes path data --
#
#     Writes data to path exactly, without a line end after it.
proc writeBytes {path data} {
    set f [open $path wb]
    puts -nonewline $f $data
    close $f
}

# toolPath path --
#
#     The file of a program that the build made: on Windows its name ends
#     in .exe.
proc toolPath {path} {
    if {$::tcl_platform(platform) eq "windows"} {
        append path .exe
    }
    return $path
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

# html5Load ?interp? --
#
#     The command that loads KELTO::html5 into a child that has loaded the
#     library as KELTO (tcltest's -load): its second entry point, with the
#     file named through its folder's "." entry, as the manual says to do
#     by hand (Tcl takes one entry point per file name).
proc html5Load {args} {
    set library $::kelto::test::library
    list load [file join [file dirname $library] . [file tail $library]] \
        Kelto_html5 {*}$args
}

# The Tcl the tests run in.  Where Tcl 8 and Tcl 9 themselves behave
# differently, a test states both with perTcl or runs under tcl8 / tcl9.
tcltest::testConstraint tcl9 [package vsatisfies [package provide Tcl] 9.0-]
tcltest::testConstraint tcl8 [expr {![tcltest::testConstraint tcl9]}]

# Whether the Tcl itself can name a file beyond U+FFFF: Tcl 8.6 on
# Windows cannot (its native names refuse the surrogates it holds such a
# character as).
proc probeNamesBeyondBmp {} {
    set probe [file join [tcltest::temporaryDirectory] \
        probe[encoding convertfrom utf-8 \xf0\x9f\x98\x80]]
    set ok [expr {![catch {close [open $probe w]}] && [file exists $probe]
        && [lsearch -exact [glob -nocomplain -tails \
            -directory [file dirname $probe] probe*] [file tail $probe]] >= 0}]
    catch {file delete $probe}
    return $ok
}
tcltest::testConstraint namesBeyondBmp [probeNamesBeyondBmp]

# allFiles dir --
#
#     The names in dir, hidden ones too (Wine marks a name that begins
#     with a full stop hidden, which glob leaves out without -types).
proc allFiles {dir} {
    lsort -unique [concat [glob -nocomplain -tails -directory $dir * .*] \
        [glob -nocomplain -types hidden -tails -directory $dir *]]
}

# perTcl tcl8value tcl9value --
#
#     The value that holds in the running Tcl.
proc perTcl {tcl8 tcl9} {
    expr {[tcltest::testConstraint tcl9] ? $tcl9 : $tcl8}
}

# The library file that a build for the running Tcl makes: each Tcl has
# its own, and both can sit in one package directory.
if {$::tcl_platform(platform) eq "windows"} {
    set ::kelto::test::libraryFile [perTcl kelto20.dll tcl9kelto20.dll]
} else {
    set ::kelto::test::libraryFile [perTcl libkelto.so libtcl9kelto2.0.so]
}

# threadShell --
#
#     The interpreter in which a child can start threads: the test tclsh
#     where it has the Thread package (Debian's tcl-thread, built for Tcl
#     8.6), else Tcl's own test shell (KELTO_TEST_SHELL, which the build
#     finds beside the tclsh), whose testthread command makes and drives
#     threads of the same Tcl; the Tcl 9.0 source that scripts/tcl9.sh
#     builds carries no Thread package.  Empty where neither is there.
proc threadShell {} {
    variable ::kelto::test::threadShell
    if {![info exists threadShell]} {
        set threadShell ""
        if {![catch {exec [tcltest::interpreter] << {puts [package require Thread]}}]} {
            set threadShell [tcltest::interpreter]
        } elseif {[info exists ::env(KELTO_TEST_SHELL)] && ![catch {
            exec $::env(KELTO_TEST_SHELL) << {puts [testthread id]}
        }]} {
            set threadShell $::env(KELTO_TEST_SHELL)
        }
    }
    return $threadShell
}

# inThreadShell script --
#
#     Evaluates script in the caller with the children started in
#     [threadShell].
proc inThreadShell {script} {
    set real [tcltest::interpreter]
    tcltest::interpreter [threadShell]
    try {
        uplevel 1 $script
    } finally {
        tcltest::interpreter $real
    }
}

# The thread operations a child needs, on either command set, to be put
# before its script.  sendAsync sets the global variable var, when given,
# in the sending thread once the script has run.
set ::kelto::test::threadApi {
    if {![catch {package require Thread}]} {
        proc newThread {} {thread::create {thread::wait}}
        proc sendTo {t script} {thread::send $t $script}
        proc sendAsync {t script {var ""}} {
            if {$var eq ""} {
                thread::send -async $t $script
            } else {
                thread::send -async $t $script $var
            }
        }
        proc endThread {t} {thread::release $t}
    } else {
        proc newThread {} {testthread create {testthread wait}}
        proc sendTo {t script} {testthread send $t $script}
        proc sendAsync {t script {var ""}} {
            testthread send -async $t [list apply {{script main var} {
                uplevel #0 $script
                if {$var ne ""} {
                    testthread send -async $main [list set $var 1]
                }
            }} $script [testthread id] $var]
        }
        proc endThread {t} {testthread send -async $t {testthread exit}}
    }
}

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
