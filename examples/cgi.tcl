#!/usr/bin/env tclsh
# cgi.tcl --
#
#     A CGI script: prints the header block of the response and then an
#     XHTML page to standard output.  The page greets the name given in
#     the query string (name=...), or the world.
#
#     Usage: REQUEST_METHOD=GET QUERY_STRING='name=Ada' tclsh cgi.tcl
#
#     To serve it, put it (executable, as it is here) where the web server
#     runs CGI scripts, for example as cgi-bin/greet.tcl under the folder
#     that "python3 -m http.server --cgi" serves, and ask for
#     /cgi-bin/greet.tcl?name=Ada.  The server's tclsh must find KELTO: an
#     installed package, or TCLLIBPATH in the server's environment.
#
#     Needs tcllib's ncgi package (Debian: tcllib), which reads and decodes
#     the query.  Nothing is written with puts: KELTO writes through C's
#     standard output, which Tcl's stdout channel does not share, so mixing
#     the two could reorder the response.

package require KELTO 2.0
package require ncgi

# A GET request carries no body, so a content type that a server passes
# along anyway (some pass text/plain) says nothing about its query, and
# ncgi would refuse to read it.
if {[info exists env(REQUEST_METHOD)] && $env(REQUEST_METHOD) eq "GET"} {
    unset -nocomplain env(CONTENT_TYPE)
}
ncgi::parse
set name [ncgi::value name]
if {$name eq ""} {
    set name world
}

# Header lines are separated by the script; __cgi adds the empty line
# that ends the block.
__cgi "Content-Type: application/xhtml+xml; charset=UTF-8\nCache-Control: no-cache"
__pi {xml version="1.0" encoding="UTF-8"}
__doctype {html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"\
        "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"}
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en"}
_head
quote [_title_ Greeting]
head_
_body
# Markup is written as given, never escaped: text from the request goes
# through kelto::escape first, with -replace, so that a character XML
# cannot carry (name=%01) becomes U+FFFD instead of an error half-way
# through the page.
quote [_h1_ "Hello, [kelto::escape -replace $name]!"]\n
quote [_p_ "Query: [_code_ [kelto::escape -replace [ncgi::query]]]"]\n
body_
# On standard output html_ writes the end tag and returns; stdout is
# flushed when the script ends.
html_
