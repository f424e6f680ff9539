#!/usr/bin/env bash
# The Debian package on this machine: installs build-deb/tcl-kelto_*.deb
# (made by scripts/deb.sh) with apt-get, then, in a plain tclsh, requires
# KELTO 2.0 and runs the README's example, which must write exactly the
# page printed beside it; runs /usr/bin/kelto-lint on a page with an
# unescaped argument; shows the manual pages with man at 80 columns,
# which must warn of nothing; then purges the package and checks that
# none of its files and folders is left.
#
#     scripts/check-deb.sh
#
# Needs root: CI runs it as root on a fresh machine.  Run by anyone else,
# or where tcl-kelto is installed already (an install that is not this
# check's own is left alone), it says so and exits with status 77, which
# scripts/check.sh reports as a skipped stage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "$(id -u)" -ne 0 ]; then
    echo "check-deb: not root: installing, using and purging the package" \
        "are skipped (CI runs them as root; here: sudo scripts/check-deb.sh)" >&2
    exit 77
fi
# installed: whether dpkg has tcl-kelto in any state but not installed.
installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' tcl-kelto 2>/dev/null |
        grep -qv '^.n'
}
if installed; then
    echo "check-deb: tcl-kelto is installed already; this check installs and" \
        "purges it, so it leaves that install alone and is skipped" >&2
    exit 77
fi

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=build-deb/tcl-kelto_${version}_${arch}.deb
[ -f "$deb" ] || { echo "check-deb: no $deb: run scripts/deb.sh" >&2; exit 1; }
folder=/usr/lib/tcltk/$multiarch/kelto2.0
tmp=$(mktemp -d)
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
# A check that fails after its install purges it, so that the machine is
# left as it was and the next run is not skipped as "installed already".
ours=0
cleanup() {
    if ((ours)) && installed; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge tcl-kelto \
            >/dev/null 2>&1 || echo "check-deb: could not purge tcl-kelto" >&2
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

echo "== apt-get install ./$deb"
ours=1
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "./$deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; fail "apt-get install failed"; }
dpkg -L tcl-kelto >"$tmp/files"
for f in "$folder/libkelto.so" "$folder/pkgIndex.tcl" \
         /usr/share/man/man3/kelto.3tcl.gz /usr/share/doc/tcl-kelto/copyright \
         /usr/bin/kelto-lint /usr/share/man/man1/kelto-lint.1.gz; do
    grep -qx "$f" "$tmp/files" || fail "the package lacks $f"
done

# A plain tclsh: no TCLLIBPATH, started away from the source tree.
plain() { (cd "$tmp" && env -u TCLLIBPATH tclsh "$@"); }
echo 'puts [list [package require KELTO 2.0] [info loaded]]' >"$tmp/require.tcl"
got=$(plain require.tcl)
want="2.0 {{$folder/libkelto.so Kelto}}"
[ "$got" = "$want" ] || fail "package require KELTO 2.0 gave \"$got\", not \"$want\""
echo "tclsh: package require KELTO 2.0 loads $folder/libkelto.so"

# The README's example, and the page printed after it.
cat >"$tmp/extract.tcl" <<'TCL'
lassign $argv readme script page
set f [open $readme rb]; set text [read $f]; close $f
regexp {```tcl\n(.*?)```\n.*?```xml\n(.*?)```} $text -> code output
foreach {path data} [list $script $code $page $output] {
    set f [open $path wb]; puts -nonewline $f $data; close $f
}
TCL
plain extract.tcl "$root/README.md" "$tmp/example.tcl" "$tmp/example.xml"
plain example.tcl >"$tmp/example.out"
cmp -s "$tmp/example.out" "$tmp/example.xml" ||
    { diff "$tmp/example.xml" "$tmp/example.out" >&2 || true
      fail "the README's example did not write the README's page"; }
echo "tclsh: the README's example writes the README's page"

# kelto-lint, as a CI job runs it: the finding, and status 1.
printf 'quote [_p_ $name]\n' >"$tmp/page.tcl"
lint_status=0
(cd "$tmp" && env -u TCLLIBPATH kelto-lint page.tcl) >"$tmp/lint.out" 2>&1 ||
    lint_status=$?
want='page.tcl:1:12: _p_: $name is not known to be escaped'
[ "$lint_status" = 1 ] && [ "$(cat "$tmp/lint.out")" = "$want" ] ||
    fail "kelto-lint page.tcl gave status $lint_status and \"$(cat "$tmp/lint.out")\", not 1 and \"$want\""
echo "kelto-lint: finds the unescaped argument, status 1"

MANWIDTH=80 man 3tcl kelto >"$tmp/man.out" 2>"$tmp/man.err" ||
    { cat "$tmp/man.err" >&2; fail "man 3tcl kelto failed"; }
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man 3tcl kelto warned"; }
grep -q "kelto - write HTML" "$tmp/man.out" || fail "man 3tcl kelto shows another page"
echo "man 3tcl kelto: $(wc -l <"$tmp/man.out") lines, no warning"
MANWIDTH=80 man 1 kelto-lint >"$tmp/man.out" 2>"$tmp/man.err" ||
    { cat "$tmp/man.err" >&2; fail "man 1 kelto-lint failed"; }
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man 1 kelto-lint warned"; }
echo "man 1 kelto-lint: $(wc -l <"$tmp/man.out") lines, no warning"

echo "== apt-get purge tcl-kelto"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge tcl-kelto >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; fail "apt-get purge failed"; }
if installed; then
    fail "dpkg still has tcl-kelto after the purge: $(dpkg-query -W \
        -f='${db:Status-Abbrev}' tcl-kelto)"
fi
# Each file of the package is gone, and each folder that was its alone.
left=()
while IFS= read -r f; do
    if [ -e "$f" ] && { [ ! -d "$f" ] || [[ $f == "$folder"* ]] ||
                        [ "$f" = /usr/share/doc/tcl-kelto ]; }; then
        left+=("$f")
    fi
done <"$tmp/files"
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
if plain require.tcl >/dev/null 2>&1; then
    fail "a plain tclsh still finds KELTO after the purge"
fi
echo "purged: none of the $(wc -l <"$tmp/files") paths of the package is left"
