#!/usr/bin/env bash
# Builds KELTO and runs the examples: the XHTML page, the HTML5 page of
# KELTO::html5 (for text/html and for application/xhtml+xml), the page of
# hostile text, the static site that one script writes (a page for each
# planet and an index), the Rivet page as tclsh writes it, then the
# definition package round trip (notes.tcl
# declares a document type and writes the package, write-notes.tcl
# requires it and writes a document with its procedures), with the tclsh
# the build found.
# Prints the path of every file written.  Installs only what building and
# the examples need; where xmllint is present (scripts/deps.sh test
# installs it) the files written are checked with it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/deps.sh build
stage "build (build/)" eval '
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build -j "$(nproc)"'
tclsh=$(cache_tclsh build)

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
export TCLLIBPATH="$PWD/build/lib"

"$tclsh" examples/page.tcl "$demo/page.html"
"$tclsh" examples/page5.tcl "$demo/page5.html"
"$tclsh" examples/page5.tcl "$demo/page5.xhtml"
"$tclsh" examples/hostile.tcl >"$demo/hostile.html"
echo "$demo/hostile.html"
"$tclsh" examples/site.tcl "$demo/site"
"$tclsh" examples/rivet/moons.tcl Mars >"$demo/moons.html"
echo "$demo/moons.html"

# The package goes into the directory named; the examples stay as they
# are in the source tree.
"$tclsh" examples/notes.tcl "$demo/notes"
"$tclsh" examples/write-notes.tcl "$demo/notes" "$demo/week.xml"

if command -v xmllint >/dev/null; then
    xmllint --noout --nonet "$demo/page.html" "$demo/page5.html" \
        "$demo/page5.xhtml" "$demo/hostile.html" "$demo/site/"*.html \
        "$demo/moons.html" "$demo/week.xml"
    xmllint --noout --nonet --valid "$demo/notes/notes.xml"
    echo "xmllint: all well-formed, notes.xml valid" >&2
fi
