# page5.tcl --
#
#     Writes a modern HTML5 page with the commands of KELTO::html5 and the
#     element commands of KELTO: a header with its navigation, the main
#     part with an article of sections, a figure with a picture, its
#     sources and a caption, details with a summary, time, mark, meter and
#     progress, a video with a track, a form with modern inputs, and a
#     footer.  Every element name of KELTO::html5 is on the page, and all
#     of its text goes through kelto::escape.
#
#     Usage: tclsh page5.tcl ?output-file?
#
#     A file whose name ends in .xhtml gets the page for
#     application/xhtml+xml, which starts with the XML declaration; any
#     other gets the page for text/html, which has none.  The two are the
#     same page otherwise, and parsers of either kind read it alike.  The
#     page goes to output-file, and the script prints the full path of the
#     file it wrote; html_ then closes the file and ends the process with
#     status 0.  Without an output-file the page for text/html goes to
#     standard output, as under Apache with Rivet, which serves the script
#     as it is (it has no command line there; see examples/rivet/).

package require KELTO::html5 2.0

set file [expr {[info exists argv] && [llength $argv] > 0 ?
    [lindex $argv 0] : ""}]
set xhtml [string match -nocase *.xhtml $file]

# An SVG drawing as a data: URL, for the pictures of the page: the page
# needs no file beside it.  kelto::attributes refuses a data: URL of SVG
# (which can hold script) in src, srcset and poster, so the attributes
# that hold these, the script's own, are named in -raw.
proc svgUrl {width height body} {
    set svg [format {<svg xmlns="http://www.w3.org/2000/svg"\
        width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>} \
        $width $height $width $height $body]
    return "data:image/svg+xml;base64,[binary encode base64 \
        [encoding convertto utf-8 $svg]]"
}
set jupiter [svgUrl 320 160 {<rect width="320" height="160" fill="#0b1d3a"/><circle cx="120" cy="80" r="60" fill="#d9a066"/><circle cx="230" cy="60" r="6" fill="#eee"/><circle cx="260" cy="95" r="5" fill="#ccc"/>}]
set small [svgUrl 160 80 {<rect width="160" height="80" fill="#0b1d3a"/><circle cx="60" cy="40" r="30" fill="#d9a066"/>}]
set poster [svgUrl 320 180 {<rect width="320" height="180" fill="#000"/><circle cx="160" cy="90" r="40" fill="#d9a066"/>}]

# Markup is written as given, never escaped: text goes through
# kelto::escape, attributes from outside through kelto::attributes.
proc text {s} {kelto::escape $s}

if {$file ne ""} {
    output $file
}
if {$xhtml} {
    __pi {xml version="1.0" encoding="UTF-8"}
}
__doctype html
quote \n
_html {xmlns="http://www.w3.org/1999/xhtml" lang="en"}

_head
quote \n
__meta {charset="utf-8"}
__meta {name="viewport" content="width=device-width, initial-scale=1"}
__meta [kelto::attributes [list name generator \
    content "KELTO [package provide KELTO::html5]"]]
quote [_title_ [text "Planets & their moons"]]\n
_style
quote \n
foreach {selector declarations} {
    body        {font-family: sans-serif; margin: 0 auto; max-width: 46em; padding: 0 1em}
    {nav ul}    {list-style: none; padding: 0; display: flex; gap: 1em}
    figure      {margin: 1em 0}
    img         {max-width: 100%; height: auto}
    mark        {background: #ffe08a}
    {form p}    {display: flex; gap: 1em; align-items: center}
    label       {width: 10em}
    footer      {border-top: 1px solid #999; margin-top: 2em}
} {
    rule $selector $declarations
    quote \n
}
style_
head_

_body
quote \n
_header
quote [_hgroup_ [_h1_ [text "Planets & their moons"]][_p_ [text \
    "A small survey of the giant planets and what circles them"]]]\n
_nav {aria-label="Contents"}
_ul
foreach {id title} {giants "The giants" counts "Counting moons"
                    names "Names" ask "Ask"} {
    quote [_li_ [_a_ [kelto::attributes [list href #$id]] [text $title]]]
}
ul_
nav_
header_

_main
quote \n
_article {id="survey"}
quote [_h2_ [text "Survey"]]\n

_section {id="giants"}
quote [_h3_ [text "The giants"]]\n
quote [_p_ "[text "Jupiter holds"] [_data_ {value="95"} [text ninety-five]]\
    [text "known moons; Galileo saw the first four on"]\
    [_time_ {datetime="1610-01-07"} [text "7 January 1610"]].\
    [text "Of them,"] [_mark_ [text "Io is the most volcanic body"]]\
    [text "of the solar system."]"]\n
_figure
_picture
__source [kelto::attributes -raw srcset [list srcset $jupiter media "(min-width: 40em)" \
    type image/svg+xml]]
__img [kelto::attributes -raw src [list src $small alt "Jupiter and two of its moons" \
    width 160 height 80]]
picture_
quote [_figcaption_ [text "Jupiter with Io and Europa, drawn to no scale."]]\n
figure_
quote [_p_ "[text "In Arabic Ganymede is"] [_bdi_ [text غانيميد]];\
    [text "the word"]\
    [text Jupiter-trojan][__wbr_][text -asteroid-families] [text "breaks\
    where the page is narrow."]"]\n
section_

_section {id="counts"}
quote [_h3_ [text "Counting moons"]]\n
quote [_p_ "[text "Saturn's moons with names:"] [_meter_ \
    {min="0" max="146" value="63"} [text "63 of 146"]]"]\n
quote [_p_ "[text "Survey of Uranus done:"] [_progress_ \
    {max="100" value="40"} [text "40%"]]"]\n
_details
quote [_summary_ [text "How moons are counted"]]\n
quote [_p_ [text "A moon counts once its orbit is known well enough\
    to find it again; many small ones wait for that."]]\n
details_
quote [_canvas_ {width="320" height="40"} [text "A bar for each planet's\
    moons: Jupiter 95, Saturn 146, Uranus 28, Neptune 16."]]\n
section_

_section {id="names"}
quote [_h3_ [text "Names"]]\n
quote [_p_ "[text "Jupiter is the god whom the Greeks called"]\
    [_ruby_ "[text Ζεύς][_rp_ (][_rt_ [text Zeus]][_rp_ )]"][text .]"]\n
_video [kelto::attributes -raw poster [list controls "" preload none width 320 \
    height 180 poster $poster]]
__source {src="orbits.webm" type="video/webm"}
__track {kind="captions" src="orbits.vtt" srclang="en" label="English"}
quote [_p_ [text "The orbits of the four large moons, as a video."]]\n
video_
_audio {controls="" preload="none"}
__source {src="io.ogg" type="audio/ogg"}
quote [_p_ [text "Radio noise from Io, as sound."]]\n
audio_
__embed [kelto::attributes -raw src [list src $small type image/svg+xml \
    width 160 height 80]]
quote [_template_ {id="moon-card"} [_p_ [_slot_ {name="moon"} \
    [text "A moon"]]]]\n
quote [_dialog_ {id="about"} [_p_ [text "This page was written by\
    KELTO."]]]\n
section_
article_

quote [_aside_ [_p_ [text "Neptune's moon Triton orbits backwards."]]]\n

_search
_form {action="/cgi-bin/planet" method="get" id="ask"}
quote [_h2_ [text "Ask about a planet"]]\n
# One paragraph per field: the label, then the control.
foreach {id label control} {
    planet "Planet"
        {type="search" id="planet" name="planet" list="planets" required=""}
    mail "Your e-mail"
        {type="email" id="mail" name="mail" placeholder="you@example.org"}
    day "Observed on"
        {type="date" id="day" name="day" min="2000-01-01"}
    power "Telescope power"
        {type="range" id="power" name="power" min="10" max="500" value="100"}
    count "Moons seen"
        {type="number" id="count" name="count" min="0" max="146"}
    colour "Colour of the planet"
        {type="color" id="colour" name="colour" value="#d9a066"}
    site "Your web site"
        {type="url" id="site" name="site"}
} {
    _p
    quote [_label_ [kelto::attributes [list for $id]] [text $label]]
    __input $control
    if {$id eq "power"} {
        quote [_output_ {for="power" name="shown"} [text 100]]
    }
    p_
}
quote [_p_ [__input_ {type="submit" value="Ask"}]]\n
_datalist {id="planets"}
foreach planet {Jupiter Saturn Uranus Neptune} {
    quote [_option_ [kelto::attributes [list value $planet]] {}]
}
datalist_
form_
search_

main_
_footer
quote [_p_ [_small_ "[text "Written"] [_time_ {datetime="2026-01-01"} \
    [text "1 January 2026"]] [text "with KELTO & KELTO::html5."]"]]\n
footer_
body_
if {$file ne ""} {
    puts [file normalize $file]
}
html_
