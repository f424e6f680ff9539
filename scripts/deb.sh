#!/usr/bin/env bash
# Builds the Debian package tcl-kelto (and its -dbgsym) from debian/ with
# the standard tools, dpkg-buildpackage -us -uc -b, and checks it with
# lintian, which must report no error and no warning that the package
# does not explain (debian/tcl-kelto.lintian-overrides).
#
#     scripts/deb.sh
#
# dpkg-buildpackage writes its packages beside the source folder and
# debhelper leaves its work in debian/, so the build runs in a copy of
# the tree (the files git tracks or would track) in build-deb/, where the
# .deb files land:
#
#     build-deb/tcl-kelto_<version>_<arch>.deb
#     build-deb/tcl-kelto-dbgsym_<version>_<arch>.deb
#
# Installs what it needs when missing (scripts/deps.sh build deb).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

scripts/deps.sh build deb >&2

version=$(dpkg-parsechangelog -S Version)
out=build-deb
src=$out/tcl-kelto-$version
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            [ -e "$f" ] && printf '%s\0' "$f"
        done | tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude='./build*' --exclude='./debian/tcl-kelto' -cf - . |
        tar -xf - -C "$src"
fi

echo "== dpkg-buildpackage -us -uc -b in $src (log: $out/build.log)"
if ! ( cd "$src" &&
       DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)} \
       dpkg-buildpackage -us -uc -b ) >"$out/build.log" 2>&1; then
    tail -40 "$out/build.log" >&2
    echo "deb: dpkg-buildpackage failed; the log is $out/build.log" >&2
    exit 1
fi
ls "$out"/*.deb

changes=$(ls "$out"/tcl-kelto_"$version"_*.changes)
echo "== lintian $changes"
lintian --fail-on error,warning --display-info --show-overrides \
    "$changes"
echo "lintian: no error, no warning left unexplained"
