# helpers.tcl --
#
#     Shared by the test files.  The package writes through C stdio and some
#     commands end the process, so behaviour is observed in child tclsh
#     processes whose standard output and error go to files.

package require tcltest 2.2

namespace eval ::kelto::test {
    variable seq 0
}

# runTclsh argv ?option value ...? --
#
#     The one way the tests start a child: the test interpreter with the
#     words of argv.  Returns {exitcode stdoutbytes stderrbytes}; the exit
#     code of a killed child is {killed SIGNAL}.  Standard input is the
#     bytes of -stdin (none by default), standard output and error go to
#     files that are read back.  Options:
#
#       -dir directory     its current directory (default: the temporary
#                          directory)
#       -env dict          environment variables set for it; an empty
#                          value removes the variable
#       -stdin text        the bytes of its standard input
#       -redirect words    exec redirections of its standard input or
#                          output in place of those above: <file, <@chan,
#                          >file, >@chan; <&- and >&- start it with that
#                          descriptor closed (a POSIX shell closes it:
#                          haveSh).  The stdout bytes are then empty.
#       -wrap words        a command that starts the interpreter, put
#                          before it: {timeout 30}, or a shell that sets a
#                          limit and runs "$@"
#       -interp program    the interpreter (default: tcltest::interpreter)
proc runTclsh {argv args} {
    variable ::kelto::test::seq
    set dir [tcltest::temporaryDirectory]
    set env {}
    set stdin ""
    set redirect {}
    set wrap {}
    set interp [tcltest::interpreter]
    foreach {option value} $args {
        switch -- $option {
            -dir      {set dir $value}
            -env      {set env $value}
            -stdin    {set stdin $value}
            -redirect {set redirect $value}
            -wrap     {set wrap $value}
            -interp   {set interp $value}
            default   {error "unknown option $option"}
        }
    }
    set base [file join [tcltest::temporaryDirectory] run[incr seq]]
    set in [list << $stdin]
    set out [list >$base.out]
    set close {}
    foreach word $redirect {
        switch -glob -- $word {
            <&-     {lappend close 0<&-}
            >&-     {lappend close >&-}
            <*      {set in [list $word]}
            >*      {set out [list $word]}
            default {error "not a redirection of stdin or stdout: $word"}
        }
    }
    if {[llength $close]} {
        # exec cannot close a descriptor of its child; the shell can.
        set wrap [list /bin/sh -c "exec \"\$@\" [join $close]" sh {*}$wrap]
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
    try {
        exec {*}$wrap $interp {*}$argv {*}$in {*}$out 2>$base.err
    } trap CHILDSTATUS {msg opts} {
        set code [lindex [dict get $opts -errorcode] 2]
    } trap CHILDKILLED {msg opts} {
        set code [list killed [lindex [dict get $opts -errorcode] 2]]
        # A status that names no signal is Wine ending the child: named
        # here whatever the test makes of it, so that
        # scripts/check-windows.sh sees it.  A test may kill a child with
        # a real signal on purpose.
        if {![string match SIG* [lindex $code 1]]} {
            puts stderr "runTclsh: [list $interp {*}$argv] ended [list $code]"
        }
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

# tclshRuns script ?option value ...? --
#
#     Whether script, as the standard input of a child (runTclsh takes the
#     options), ends with status 0 and writes nothing to standard error:
#     for the constraints that need a child's answer.
proc tclshRuns {script args} {
    expr {![catch {runTclsh {} -stdin $script {*}$args} r]
        && [lindex $r 0] == 0 && [lindex $r 2] eq ""}
}

# runChild script ?option value ...? --
#
#     Runs [loadScript] and then script in a new tclsh (runTclsh takes the
#     options).  Returns {exitcode stdoutbytes}; the child's standard error
#     is left in ::kelto::test::stderr.  The child's script is a file of
#     its own in the temporary directory: it is removed afterwards, and so
#     is the package index that doctype_ wrote beside it (beside the
#     running script) where there was none before.
proc runChild {script args} {
    variable ::kelto::test::seq
    set src [file join [tcltest::temporaryDirectory] child[incr seq].tcl]
    set index [file join [tcltest::temporaryDirectory] pkgIndex.tcl]
    set indexBefore [file exists $index]
    writeBytes $src "[tcltest::loadScript]\n$script"
    lassign [runTclsh [list $src] {*}$args] code out err
    file delete $src
    if {!$indexBefore} {
        file delete $index
    }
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
# The build's command table tool (tools/commands.cpp).
set ::kelto::test::commandTool [toolPath \
    [file join $::kelto::test::binDir tools kelto-commands]]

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
        if {[tclshRuns {puts [package require Thread]}]} {
            set threadShell [tcltest::interpreter]
        } elseif {[info exists ::env(KELTO_TEST_SHELL)] && [tclshRuns {
            puts [testthread id]
        } -interp $::env(KELTO_TEST_SHELL)]} {
            set threadShell $::env(KELTO_TEST_SHELL)
        }
    }
    return $threadShell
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
        # A channel leaves its thread and comes into another: the two
        # halves of thread::transfer.
        proc cutChannel {chan} {thread::detach $chan}
        proc spliceChannel {chan} {thread::attach $chan}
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
        proc cutChannel {chan} {testchannel cut $chan}
        proc spliceChannel {chan} {testchannel splice $chan}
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

# fullDevice path --
#
#     Whether path is a device that refuses every write as full (ENOSPC).
#     Wine shows Linux's /dev/full to a Windows tclsh, which yet calls it
#     neither existing nor writable: only a write tells.  Nothing is
#     created where there is no such file.
proc fullDevice {path} {
    if {[catch {open $path WRONLY} f]} {
        return 0
    }
    set full [expr {[catch {puts -nonewline $f x; flush $f} msg opts]
        && [lindex [dict get $opts -errorcode] 1] eq "ENOSPC"}]
    catch {close $f}
    return $full
}

# checkerJar --
#
#     The Nu Html Checker's jar (parsers.test, rivet.test): named by
#     KELTO_VNU_JAR, or where scripts/deps.sh installs it, in this build
#     tree or in build/ of the source tree; empty when there is none.
proc checkerJar {} {
    variable ::kelto::test::binDir
    variable ::kelto::test::srcDir
    set tail {tools vnu node_modules vnu-jar build dist vnu.jar}
    set candidates {}
    if {[info exists ::env(KELTO_VNU_JAR)]} {
        lappend candidates $::env(KELTO_VNU_JAR)
    }
    foreach dir [list $binDir [file join $srcDir build]] {
        if {$dir ne ""} {
            lappend candidates [file join $dir {*}$tail]
        }
    }
    foreach jar $candidates {
        if {[file isfile $jar]} {
            return $jar
        }
    }
    return ""
}

tcltest::testConstraint haveChecker [expr {[llength [auto_execok java]] &&
    [checkerJar] ne ""}]

# The constraints that more than one test file uses, and haveSh, which
# runTclsh's closed descriptors need.
tcltest::testConstraint haveDevFull [fullDevice /dev/full]
tcltest::testConstraint haveCommandTool \
    [file executable $::kelto::test::commandTool]
tcltest::testConstraint haveCmake [llength [auto_execok cmake]]
tcltest::testConstraint haveXmllint [llength [auto_execok xmllint]]
tcltest::testConstraint haveThread [expr {[threadShell] ne ""}]
# A POSIX shell (Windows has none: its tclsh starts children through
# CreateProcess).
tcltest::testConstraint haveSh [expr {$::tcl_platform(platform) eq "unix"
    && [file executable /bin/sh]}]
