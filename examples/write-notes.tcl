# write-notes.tcl --
#
#     Requires the definition package that notes.tcl wrote and writes a
#     notes document with its generated procedures.
#
#     Usage: tclsh write-notes.tcl package-dir ?output-file?
#
#     package-dir is the directory that holds the package's pkgIndex.tcl;
#     the document goes to output-file (week.xml when none is given).
#
#     For each element the package defines procedures named like the
#     element commands: an element declared EMPTY gets __seen (writes the
#     tag) and __seen_ (returns it); any other gets _note (writes the
#     start tag), note_ (writes the end tag) and _note_ (returns the whole
#     element).  _note_ takes the attributes first and the content second,
#     always: give {} as the attributes when there are none.

if {$argc < 1} {
    puts stderr "usage: tclsh write-notes.tcl package-dir ?output-file?"
    exit 2
}
lappend auto_path [lindex $argv 0]
set file [expr {$argc > 1 ? [lindex $argv 1] : "week.xml"}]

# Brings in KELTO 2.0 as well: the procedure script requires it.
package require notes 2.0

output $file
__pi {xml version="1.0" encoding="UTF-8"}
_notes {owner="week"}
set n 0
foreach {subject text done} {
    Monday    {Order <em>less</em> coffee & more tea} 1
    Wednesday {Water the plants}                      0
    Friday    {Back up the notes}                     1
} {
    _note "id=\"d[incr n]\""
    quote [_subject_ {} $subject]
    # Text from outside is escaped by the script; the package never is.
    set text [kelto::escape $text]
    quote [_text_ {} "$text [_mark_ {} "(note $n)"]"]
    if {$done} {
        __seen
    }
    note_
}
notes_
xml_
puts [file normalize $file]
