# hostile.tcl --
#
#     Text from outside, hostile on purpose, written safely: each text is
#     the content of a list item through kelto::escape and its title
#     through kelto::attributes, so the page stays a valid XHTML 1.0
#     Strict page whatever the texts hold and a parser reads every text
#     back as it was given.  A text that XML cannot carry at all is
#     refused, and the page says so.
#
#     Usage: tclsh hostile.tcl ?text ...?
#
#     Prints the page to standard output: an item for each text given, or
#     for a few hostile ones.

package require KELTO 2.0

set texts $argv
if {[llength $texts] == 0} {
    set texts {
        {<script>alert("owned")</script>}
        {" onload="alert('owned')}
        {Fish &#38; chips &amp; more}
        {]]> <!-- not a comment -->}
    }
}

__pi {xml version="1.0" encoding="UTF-8"}
__doctype {html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"\
        "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"}
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en"}
_head
quote [_title_ "Hostile text, escaped"]
head_
_body
_ul
quote \n
foreach text $texts {
    if {[catch {
        quote [_li_ [kelto::attributes [list title $text]] \
                   [kelto::escape $text]]\n
    } message]} {
        quote [_li_ {class="refused"} [kelto::escape $message]]\n
    }
}
ul_
body_
html_
