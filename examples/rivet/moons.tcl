# moons.tcl --
#
#     An HTML5 page for text/html, the same script under Apache with Rivet
#     and in tclsh: nothing in it is about Rivet but where the planet's
#     name comes from (the query there, the command line here).  When
#     KELTO loads into an interpreter whose stdout channel is not the
#     process's standard output (Rivet's request channel), it writes to
#     that channel, in call order with puts; in tclsh it writes to
#     standard output through the C library, apart from puts, so the page
#     writes all of its text with KELTO's commands and reads the same in
#     both.  Each request is a page of its own: html_ writes the end tag
#     and flushes the channel, and whatever a request opened ends with it.
#
#     Served by the lines of kelto.conf as /moons.tcl?planet=Mars;
#     in tclsh: tclsh moons.tcl ?planet?

package require KELTO 2.0

if {[info commands ::rivet::var] ne ""} {
    set planet [::rivet::var get planet Jupiter]
} elseif {[info exists argv] && [llength $argv] > 0} {
    set planet [lindex $argv 0]
} else {
    set planet Jupiter
}
set known {
    Mars    {Phobos Deimos}
    Jupiter {Io Europa Ganymede Callisto}
    Saturn  {Titan Rhea Iapetus Dione}
}
set moons [expr {[dict exists $known $planet] ? [dict get $known $planet] : {}}]
# The query comes from outside: escaped before it goes into the page,
# with -replace so that no character of it can stop the page.
set name [kelto::escape -replace $planet]

__doctype html
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml" lang="en"}
_head
__meta {charset="utf-8"}
quote [_title_ "Moons of $name"]\n
head_
_body
quote [_h1_ $name]\n
_ul {class="moons"}
foreach moon $moons {
    quote [_li_ [kelto::escape $moon]]
}
quote [_li_ "[llength $moons] known here"]
ul_
body_
html_
