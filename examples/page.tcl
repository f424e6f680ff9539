# page.tcl --
#
#     Writes a complete XHTML 1.0 page: XML declaration, document type,
#     head with title, meta data and a style sheet, headings, a table
#     built in a loop, a form with inputs, a comment and a script in a
#     CDATA section.
#
#     Usage: tclsh page.tcl ?output-file?
#
#     The page goes to output-file (page.html when none is given).  The
#     script prints the full path of the file it wrote; html_ then closes
#     the file and ends the process with status 0.

package require KELTO 2.0

set file [expr {$argc > 0 ? [lindex $argv 0] : "page.html"}]

# Markup is written as given, never escaped: text from outside goes
# through kelto::escape (content) or kelto::attributes (attributes).
output $file
__pi {xml version="1.0" encoding="UTF-8"}
__doctype {html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"\
        "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"}
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en"}

_head
quote \n
__meta {http-equiv="Content-Type" content="text/html; charset=UTF-8"}
__meta [kelto::attributes [list name generator content "KELTO [package provide KELTO]"]]
quote [_title_ [kelto::escape "Planets & their moons"]]\n
_style {type="text/css"}
# rule writes "selector {declarations}" with no line end after it.
foreach {selector declarations} {
    body        {font-family: sans-serif; margin: 2em}
    table       {border-collapse: collapse}
    {th, td}    {border: 1px solid #999; padding: 0.2em 0.6em}
    td.count    {text-align: right}
} {
    rule $selector $declarations
    quote \n
}
style_
head_

_body
quote \n
quote [_h1_ [kelto::escape "Planets & their moons"]]\n
__comment "The table below is built in a loop over a Tcl list."
quote [_h2_ {id="table"} "Known moons"]\n

_table {summary="Planets and the number of their known moons"}
_thead
quote [_tr_ [_th_ Planet][_th_ Moons]]\n
thead_
_tbody
foreach {planet moons} {
    Mercury 0  Venus 0  Earth 1  Mars 2
    Jupiter 95 Saturn 146 Uranus 28 Neptune 16
} {
    quote [_tr_ [_td_ [kelto::escape $planet]][_td_ {class="count"} $moons]]\n
}
tbody_
table_

quote [_h2_ {id="ask"} "Ask about a planet"]\n
_form {action="/cgi-bin/planet" method="get"}
_p
quote [_label_ {for="name"} "Planet: "]
__input {type="text" id="name" name="name" size="20"}
__input {type="checkbox" id="moons" name="moons" value="yes"}
quote [_label_ {for="moons"} " with its moons"]
__br
__input {type="submit" value="Ask"}
p_
form_

_script {type="text/javascript"}
# In a CDATA section "<" and "&" need no escaping.
__cdata {
document.getElementById("name").focus();
if (document.forms.length < 2 && window.console) { console.log("ready"); }
}
script_

body_
puts [file normalize $file]
html_
