# notes.tcl --
#
#     Declares the document type "notes" and so writes a definition
#     package into a directory:
#
#         notes.xml     a notes document whose internal subset declares
#                       every element, attribute list and entity it uses
#         notes.pro     the generated procedures, one set per element
#         pkgIndex.tcl  "package ifneeded notes 2.0 ...", which sources
#                       notes.pro
#
#     Usage: tclsh notes.tcl ?directory?
#
#     The package goes to directory (made when missing), or to the
#     current directory when none is given; the script prints the path of
#     each file.  write-notes.tcl then requires the package from there.
#
#     The package is named after the document, and its index lies beside
#     the procedure script.  The script takes the name notes.tcl in the
#     chosen directory, so that the index names notes.pro by its full
#     path, as for a script that lies beside its document.

package require KELTO 2.0

set dir [file normalize [expr {$argc > 0 ? [lindex $argv 0] : [pwd]}]]
file mkdir $dir
# The package index records the script's path as info script gives it:
# absolute, so that the index works from any current directory.
info script [file join $dir notes.tcl]

set document [file rootname [info script]].xml

_xml $document
__pi {xml version="1.0" encoding="UTF-8"}
_doctype notes
__element {notes (note+)}
__attrlist {notes owner CDATA #IMPLIED}
__element {note (subject, text, seen?)}
__attrlist {note id ID #REQUIRED priority (low|high) "low"}
__element {subject (#PCDATA)}
__element {text (#PCDATA | mark)*}
__element {mark (#PCDATA)}
__element {seen EMPTY}
__entity {kelto "KELTO"}
# The result of doctype_ is the script path that the index was made from.
set script [doctype_]

# The rest of the document: one note, written with GenElem, the command
# that the generated procedures call.  Modes: 2 start tag, 3 end tag,
# 4 whole element (returned), 0 empty-element tag.  Mode 4 given one text
# after the name takes it as the content; given two, attributes first.
GenElem 2 notes {owner="examples"}
GenElem 2 note {id="n1" priority="high"}
quote [GenElem 4 subject "Written by &kelto;"]
quote [GenElem 4 text {} "The element procedures are in [GenElem 4 mark {} notes.pro]."]
GenElem 0 seen {}
GenElem 3 note
GenElem 3 notes
xml_

set dir [file dirname $script]
foreach file [list $document [file join $dir notes.pro] \
        [file join $dir pkgIndex.tcl]] {
    puts $file
}
