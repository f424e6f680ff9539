#!/usr/bin/env bash
# Builds Tcl 9.0 from its source tarball, once, into a cache folder, and
# prints the prefix it is installed in (for -DKELTO_TCL_PREFIX=...).
# Progress goes to standard error; a build whose install is already in the
# cache is not repeated.
#
#     scripts/tcl9.sh
#
# KELTO_TCL9_TARBALL names the tarball; by default it is
#     ../shared/deps/tcl9.0_9.0.4+dfsg.orig.tar.gz
# beside the project folder.  Its sha256 must be the one below.
# KELTO_TCL9_CACHE names the cache folder (build-tcl9/ by default).
# Without the tarball (and no build in the cache) it says which file it
# needs and exits with status 77, which scripts/check.sh reads as "skip".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

version=9.0.4
sha256=523956ef4bc830b09109a44143a546574c3b2d298ca7468ffaa2299818e0f073
tarball=${KELTO_TCL9_TARBALL:-$(dirname "$root")/shared/deps/tcl9.0_${version}+dfsg.orig.tar.gz}
cache=${KELTO_TCL9_CACHE:-$root/build-tcl9}
prefix=$cache/install
stamp=$prefix/.kelto-built-from

if [ -x "$prefix/bin/tclsh9.0" ] && [ -x "$prefix/bin/tcltest" ] &&
   [ "$(cat "$stamp" 2>/dev/null)" = "$sha256" ]; then
    echo "$prefix"
    exit 0
fi

if [ ! -f "$tarball" ]; then
    cat >&2 <<EOF
scripts/tcl9.sh: the Tcl $version source tarball is missing: $tarball
Building and testing KELTO on Tcl 9 needs the source of Tcl $version as
Debian packages it: tcl9.0_${version}+dfsg.orig.tar.gz, sha256
    $sha256
(the source of Debian's tcl9.0 package; Tcl's own releases are
published at https://www.tcl-lang.org/software/tcltk/download.html).
Put it at ../shared/deps/ beside the project folder, or name it with
    KELTO_TCL9_TARBALL=/path/to/tcl9.0_${version}+dfsg.orig.tar.gz
EOF
    exit 77
fi
got=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ "$got" != "$sha256" ]; then
    echo "scripts/tcl9.sh: $tarball has sha256 $got, not $sha256 (Tcl $version)" >&2
    exit 1
fi

echo "== Tcl $version: building from $tarball into $prefix" >&2
start=$SECONDS
rm -rf "$cache"
mkdir -p "$cache"
tar -xzf "$tarball" -C "$cache"
src=$cache/tcl$version
log=$cache/build.log
# Tcl alone: the tarball bundles no packages of its own (pkgs/ is empty),
# so no Thread package either.  Tcl's test shell, tcltest, has a thread
# command of its own; the thread test runs in it.  It stays linked to the
# Tcl library of the build tree kept in the cache.
if ! ( cd "$src/unix" &&
       ./configure --prefix="$prefix" &&
       make -j "$(nproc)" all tcltest &&
       make install &&
       cp tcltest "$prefix/bin/tcltest" ) >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "scripts/tcl9.sh: building Tcl $version failed; the log is $log" >&2
    exit 1
fi
echo "$sha256" >"$stamp"
echo "== Tcl $version: built in $((SECONDS - start)) s" >&2
echo "$prefix"
