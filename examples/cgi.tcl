# cgi.tcl --
#
#     A CGI script: prints the header block of the response and then an
#     XHTML page to standard output.  The page greets the name given in
#     the query string (name=...), or the world.
#
#     Usage: QUERY_STRING='name=Ada' tclsh cgi.tcl
#
#     Nothing is written with puts: KELTO writes through C's standard
#     output, which Tcl's stdout channel does not share, so mixing the two
#     could reorder the response.

package require KELTO 2.0

# Markup is written as given, never escaped: text from the request goes
# through this first.
proc escape {text} {
    string map {& &amp; < &lt; > &gt; \" &quot; ' &#39;} $text
}

# The value of one field of an application/x-www-form-urlencoded query.
proc queryField {query field} {
    foreach pair [split $query &] {
        lassign [split $pair =] key value
        if {$key eq $field} {
            set value [string map {+ { }} $value]
            # %XX escapes: the bytes they stand for, read as UTF-8.
            set value [subst -nocommands -novariables \
                    [regsub -all {%([0-9A-Fa-f]{2})} \
                         [string map {\\ \\\\ [ \\[} $value] {\\x\1}]]
            return [encoding convertfrom utf-8 $value]
        }
    }
    return ""
}

set query [expr {[info exists env(QUERY_STRING)] ? $env(QUERY_STRING) : ""}]
set name [queryField $query name]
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
quote [_h1_ "Hello, [escape $name]!"]\n
quote [_p_ "Query: [_code_ [escape $query]]"]\n
body_
# On standard output html_ writes the end tag and returns; stdout is
# flushed when the script ends.
html_
