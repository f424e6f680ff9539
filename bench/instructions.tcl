# instructions.tcl --
#
#     One per-call loop of the benchmark, for counting instructions under
#     valgrind's callgrind rather than timing (scripts/instructions.sh
#     runs it):
#
#         tclsh instructions.tcl LIB CALL COUNT
#
#     loads the package's library LIB as KELTO and as KELTO::html5, sends
#     the document stream to the null device and runs the Tcl command CALL
#     COUNT times in a compiled loop.  The difference between two counts
#     of the same call, divided by the difference of the counts, is what
#     one call costs: the start of tclsh and the loop's setup cancel out.

lassign $argv lib call count
load $lib Kelto
# A build from before KELTO::html5 has only the 93: its _section rows then
# count a failing first call, near nothing, and say so by their size.
catch {load [file join [file dirname $lib] . [file tail $lib]] Kelto_html5}
output /dev/null
set kb [string repeat x 1024]
# About a kilobyte of text in the Basic Multilingual Plane: Latin, Cyrillic and
# CJK characters, two and three bytes each, with ASCII between them.
set bmp "Gr\u00fc\u00dfe, \u043c\u0438\u0440 \u4e16\u754c! "
set kbBmp [string range [string repeat $bmp 64] 0 639]
# And a word and an attribute of the Plane.
set word "gr\u00fc\u00dfe"
set attr "title=\"$word\""
proc memo_ {{s1 {}} {s2 {}}} {GenElem 4 memo "$s1" "$s2"}
proc loop {count} [format {
    global kb kbBmp word attr
    for {set i 0} {$i < $count} {incr i} {
        %s
    }
} $call]
loop $count
