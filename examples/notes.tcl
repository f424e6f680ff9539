# notes.tcl --
#
#     Declares the document type "notes" and so writes a definition
#     package beside this script:
#
#         notes.xml     a notes document whose internal subset declares
#                       every element, attribute list and entity it uses
#         notes.pro     the generated procedures, one set per element
#         pkgIndex.tcl  "package ifneeded notes 2.0 ...", which sources
#                       notes.pro
#
#     Usage: tclsh notes.tcl
#
#     doctype_ names the package after this script and puts pkgIndex.tcl in
#     its directory; _xml names the procedure script after the document.
#     Both agree because the document is this script's path with .xml in
#     place of .tcl.  Copy the script to where the package should live and
#     run it there; write-notes.tcl then requires the package.

package require KELTO 2.0

# The package index records this script's path as info script gives it.
# Made absolute, the index works from any current directory.
info script [file normalize [info script]]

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
