# large.tcl --
#
#     One large result in a process of its own:
#
#     tclsh large.tcl LIB FLOOR MODE SIZE ROUNDS ?UNIT?
#
#     MODE p returns a p element, genelem a GenElem 4 element, escape the
#     content escaped by kelto::escape, with SIZE bytes of content: UNIT
#     (x by default, a divisor of SIZE in length) repeated (none makes the
#     content and calls nothing).  Prints six numbers: the best time of
#     ROUNDS calls in seconds; what making the content added to the
#     resident memory; how far the first call raised the peak resident
#     memory above that, both in units of the content size; measured
#     last, the best time of ROUNDS copies of SIZE bytes into warm memory
#     of this process (floor_memcpy of the floor extension FLOOR); the
#     length of the result in units of the content size; and the best
#     time of ROUNDS warm copies of the result's size.

lassign $argv lib floor mode size rounds unit
if {$unit eq ""} {
    set unit x
}
load $lib Kelto
load $floor Floor

source [file join [file dirname [file normalize [info script]]] memory.tcl]

switch -- $mode {
    p       {set call {_p_ $content}}
    genelem {set call {GenElem 4 memo $content}}
    escape  {set call {kelto::escape $content}}
    none    {set call {string length $content}}
    default {error "unknown mode $mode"}
}
proc run {content} "$::call"

# Everything the measurement uses is made and compiled first.
run $unit
set rss0 [status VmRSS]
resetPeak
set content [string repeat $unit [expr {$size / [string length $unit]}]]
set rss1 [status VmRSS]
resetPeak
set result [run $content]
set peak [status VmHWM]
if {$mode ne "none" && [string length $result] < $size} {error "short result"}
set length [string length $result]
unset result

set best Inf
for {set i 0} {$i < $rounds} {incr i} {
    set t0 [clock microseconds]
    set result [run $content]
    set t [expr {([clock microseconds] - $t0) / 1e6}]
    unset result
    if {$t < $best} {set best $t}
}
unset content
puts [list $best [expr {($rss1 - $rss0) / $size}] \
          [expr {($peak - $rss1) / $size}] [floor_memcpy $size $rounds] \
          [expr {double($length) / $size}] [floor_memcpy $length $rounds]]
