#!/usr/bin/env bash
# Cross-builds Tcl 8.6.13 and Tcl 9.0.4 for 64-bit Windows, once, into a
# cache under the Windows build tree, from the source tarballs beside the
# project.  A Tcl whose cache is complete is not built again.
#
# Usage: scripts/win-tcl.sh [--check] [8.6|9.0]...      (default: both)
#
# --check builds nothing: it exits 0 when each Tcl asked for is cached or
# its tarball is there.  A missing tarball is named, with its sha256, and
# ends the script with status 77 (scripts/check.sh skips the Windows
# check then, outside CI).
#
# Variables:
#   KELTO_DEPS_DIR        folder of the tarballs (default: ../shared/deps
#                         from the project root)
#   KELTO_TCL86_TARBALL   the Tcl 8.6.13 tarball (default: in KELTO_DEPS_DIR)
#   KELTO_TCL90_TARBALL   the Tcl 9.0.4 tarball (default: in KELTO_DEPS_DIR)
#   KELTO_WIN_BUILD       the Windows build tree (default: build-win)
#   KELTO_JOBS            parallel make jobs (default: nproc)
#
# Each Tcl lands in $KELTO_WIN_BUILD/tcl/<name>/ laid out as installed on
# Windows: bin/ (tclsh, the Tcl DLL, zlib1.dll, and Tcl's test shell
# tcltest.exe, in which the thread tests start threads: these Tcls have
# no Thread package), lib/ (the stub library, tclConfig.sh, the script
# library with the tcltest package), include/.  A cache made before the
# test shell was part of it is built again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

deps=${KELTO_DEPS_DIR:-$root/../shared/deps}
build=${KELTO_WIN_BUILD:-build-win}
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=${KELTO_JOBS:-$(nproc)}
host=x86_64-w64-mingw32

tcl86_tarball=${KELTO_TCL86_TARBALL:-$deps/tcl8.6_8.6.13+dfsg.orig.tar.gz}
tcl86_sha=83bce7277e3825df0179567e0d8a431ebb1a126df53ea4a94af89dd4dd0f26d5
tcl90_tarball=${KELTO_TCL90_TARBALL:-$deps/tcl9.0_9.0.4+dfsg.orig.tar.gz}
tcl90_sha=523956ef4bc830b09109a44143a546574c3b2d298ca7468ffaa2299818e0f073

say() { echo "win-tcl: $*"; }

# build_tcl NAME TARBALL SHA256 VARIABLE [configure options...]
build_tcl() {
    local name=$1 tarball=$2 sha=$3 var=$4
    shift 4
    local prefix=$build/tcl/$name
    local stamp=$prefix/.built
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sha" ] &&
        [ -f "$prefix/bin/tcltest.exe" ]; then
        say "$name: cached in $prefix"
        return 0
    fi
    if [ ! -f "$tarball" ]; then
        cat >&2 <<MSG
win-tcl: the source of $name is missing.
win-tcl: expected the tarball $tarball
win-tcl:   (sha256 $sha),
win-tcl: as Debian packages it (Tcl's own releases are published at
win-tcl: https://www.tcl-lang.org/software/tcltk/download.html).  Put it
win-tcl: there, or name its path in $var, or the folder that holds it in
win-tcl: KELTO_DEPS_DIR.
MSG
        return 77
    fi
    if ((check)); then
        return 0
    fi
    local got
    got=$(sha256sum "$tarball" | cut -d' ' -f1)
    if [ "$got" != "$sha" ]; then
        echo "win-tcl: $tarball has sha256 $got, expected $sha" >&2
        return 1
    fi
    local tool
    for tool in $host-gcc tclsh make; do
        command -v $tool >/dev/null || {
            echo "win-tcl: $tool not found; run scripts/win-deps.sh" >&2
            return 1
        }
    done

    local src=$build/tcl-src
    local start=$SECONDS
    rm -rf "$prefix" "$src/$name" "$src/$name-build"
    mkdir -p "$src/$name-build"
    say "$name: unpacking $(basename "$tarball")"
    tar -xzf "$tarball" -C "$src"
    # The tarball's top folder is the Tcl name (tcl8.6.13, tcl9.0.4).
    [ -d "$src/$name/win" ] || {
        echo "win-tcl: $tarball holds no $name/win folder" >&2
        return 1
    }
    local log=$src/$name-build/build.log
    say "$name: configure --host=$host (log: $log)"
    (cd "$src/$name-build" &&
        "$src/$name/win/configure" --host=$host --enable-64bit \
            --prefix="$prefix" "$@") >"$log" 2>&1 ||
        { tail -20 "$log" >&2; return 1; }
    say "$name: make -j$jobs"
    # The bundled packages (pkgs/) are left out: the tarball carries none,
    # and nothing here needs them.  tcltest is part of the script library.
    # The test shell is made after the binaries: its rule does not wait
    # for the Tcl DLL's import library.
    (cd "$src/$name-build" &&
        make -j"$jobs" binaries libraries &&
        make -j"$jobs" tcltest &&
        make install-binaries install-libraries &&
        cp tcltest.exe "$prefix/bin/") \
        >>"$log" 2>&1 || { tail -30 "$log" >&2; return 1; }
    # Tcl 8.6 installs its headers with the libraries; Tcl 9 has a target.
    if [ ! -f "$prefix/include/tcl.h" ]; then
        (cd "$src/$name-build" && make install-headers) >>"$log" 2>&1 ||
            { tail -30 "$log" >&2; return 1; }
    fi
    echo "$sha" >"$stamp"
    say "$name: built in $((SECONDS - start)) s into $prefix"
}

check=0
if [ "${1-}" = --check ]; then
    check=1
    shift
fi
want=("$@")
[ ${#want[@]} -gt 0 ] || want=(8.6 9.0)
for v in "${want[@]}"; do
    case $v in
    8.6) build_tcl tcl8.6.13 "$tcl86_tarball" "$tcl86_sha" KELTO_TCL86_TARBALL ;;
    9.0) build_tcl tcl9.0.4 "$tcl90_tarball" "$tcl90_sha" KELTO_TCL90_TARBALL ;;
    *) echo "win-tcl: unknown Tcl '$v' (8.6 or 9.0)" >&2; exit 2 ;;
    esac
done
