# site.tcl --
#
#     Writes a small static site with one script: a page for each planet
#     and an index that links them.  Each page is a kelto::page of its
#     own: output opens its file, html_ writes the end tag, closes the
#     file and ends the page, and the script goes on with the next.  The
#     pages are HTML5 for text/html, all of their text escaped.
#
#     Usage: tclsh site.tcl ?directory?
#
#     The pages go into directory (site in the current directory when
#     none is given), which is made when it is missing.  The script
#     prints the full path of each file it wrote.

package require KELTO 2.0

set dir [expr {[info exists argv] && [llength $argv] > 0 ?
    [lindex $argv 0] : "site"}]
file mkdir $dir

# Each planet: its page's name, its name, its moons.
set planets {
    mars    Mars    {Phobos Deimos}
    jupiter Jupiter {Io Europa Ganymede Callisto}
    saturn  Saturn  {Titan Rhea Iapetus Dione}
}

# The frame of every page, up to its body's first line: the document
# type, the html element with its language, the head with the character
# set and the title, and the title again as the heading.
proc frame {title} {
    __doctype html
    quote \n
    _html {xmlns="http://www.w3.org/1999/xhtml" lang="en"}
    _head
    __meta {charset="utf-8"}
    quote [_title_ [kelto::escape $title]]\n
    head_
    _body
    quote [_h1_ [kelto::escape $title]]\n
}

foreach {page name moons} $planets {
    set file [file join $dir $page.html]
    kelto::page {
        output $file
        frame "Moons of $name"
        _ul
        foreach moon $moons {
            quote [_li_ [kelto::escape $moon]]
        }
        ul_
        quote [_p_ [_a_ {href="index.html"} "All planets"]]\n
        body_
        html_
    }
    # html_ ended the page, not the script.
    puts [file normalize $file]
}

set file [file join $dir index.html]
kelto::page {
    output $file
    frame "Planets & their moons"
    _ul
    foreach {page name moons} $planets {
        quote [_li_ "[_a_ [kelto::attributes [list href $page.html]] \
            [kelto::escape $name]]: [llength $moons] moons"]
    }
    ul_
    body_
    html_
}
puts [file normalize $file]
