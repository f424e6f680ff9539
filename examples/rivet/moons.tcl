# moons.tcl --
#
#     A page for Apache with Rivet, written as a tclsh script would write
#     it: no line in it is about Rivet but the query.  When KELTO loads
#     into an interpreter whose stdout channel is not the process's
#     standard output (Rivet's request channel), it writes to that channel,
#     so the element commands and puts reach the client in call order.
#     html_ writes the end tag and flushes the channel; the page ends
#     there as any other.
#
#     Served by the lines of kelto.conf as /moons.tcl?planet=Mars.

package require KELTO 2.0

set planet [::rivet::var get planet Jupiter]
set known {
    Mars    {Phobos Deimos}
    Jupiter {Io Europa Ganymede Callisto}
    Saturn  {Titan Rhea Iapetus Dione}
}
set moons [expr {[dict exists $known $planet] ? [dict get $known $planet] : {}}]
# The query comes from outside: escaped before it goes into the page,
# with -replace so that no character of it can stop the page.
set name [kelto::escape -replace $planet]

__pi {xml version="1.0" encoding="UTF-8"}
_html {xmlns="http://www.w3.org/1999/xhtml"}
_head
quote [_title_ "Moons of $name"]
head_
_body
puts "<h1>$name</h1>"
_ul {class="moons"}
foreach moon $moons {
    quote [_li_ [kelto::escape $moon]]
}
quote [_li_ "[llength $moons] known here"]
ul_
body_
html_
