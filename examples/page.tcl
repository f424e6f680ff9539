# page.tcl --
#
#     Writes a small XHTML page with KELTO.
#     Usage: tclsh page.tcl ?output-file?

package require KELTO 2.0

set file [expr {$argc > 0 ? [lindex $argv 0] : "page.html"}]
output $file
quote {<?xml version="1.0" encoding="UTF-8"?>}
quote \n
__doctype {html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"}
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml"}
_head
quote [_title_ "A page from KELTO"]
head_
_body
quote [_h1_ "Hello"]
quote [_p_ {class="intro"} "Written by [_b_ KELTO] [package provide KELTO]."]
body_
puts "wrote [file normalize $file]"
html_
