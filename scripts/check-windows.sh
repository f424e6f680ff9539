#!/usr/bin/env bash
# The Windows check: installs the cross compiler and Wine, cross-builds
# the Windows Tcls once (cached in build-win/tcl/), cross-builds KELTO
# against each Tcl asked for and runs the whole suite under Wine in code
# page 1252 and in 932.
#
# Usage: scripts/check-windows.sh [8.6|9.0]...   (default: 8.6)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KELTO_JOBS:-$(nproc)}
export KELTO_JOBS=$jobs

scripts/win-deps.sh

want=("$@")
[ ${#want[@]} -gt 0 ] || want=(8.6)
# Tcl 8.6 first: the Tcl 9 build compares itself with it.
if [[ " ${want[*]} " == *" 8.6 "* ]]; then
    want=(8.6 $(printf '%s\n' "${want[@]}" | grep -vx 8.6 || true))
fi
scripts/win-tcl.sh "${want[@]}"

for v in "${want[@]}"; do
    case $v in
    8.6) tcl=$root/build-win/tcl/tcl8.6.13 stub=libtclstub86.a sh=tclsh86.exe ;;
    9.0) tcl=$root/build-win/tcl/tcl9.0.4 stub=libtclstub.a sh=tclsh90.exe ;;
    *) echo "check-windows: unknown Tcl '$v' (8.6 or 9.0)" >&2; exit 2 ;;
    esac
    build=build-win/kelto${v/./}
    # The Tcl 9 build, when the Tcl 8.6 one is made too, compares its
    # commands with those of the other and puts both DLLs into one
    # package folder (tests/tcls.test), as scripts/check.sh does on Linux.
    compare=(-DKELTO_COMPARE_BUILD=)
    if [ "$v" = 9.0 ] && [[ " ${want[*]} " == *" 8.6 "* ]]; then
        compare=(-DKELTO_COMPARE_BUILD="$root/build-win/kelto86")
    fi
    start=$SECONDS
    echo "== Windows build for Tcl $v ($build/)"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${compare[@]}" \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DTCL_INCLUDE_PATH="$tcl/include" \
        -DTCL_STUB_LIBRARY="$tcl/lib/$stub" \
        -DTCL_TCLSH="$tcl/bin/$sh" -DKELTO_TESTS=ON >/dev/null
    cmake --build "$build" -j "$jobs"
    echo "== built in $((SECONDS - start)) s"
    for cp in 1252 932; do
        start=$SECONDS
        echo "== Windows tests, Tcl $v, code page $cp (under Wine)"
        KELTO_WIN_CODEPAGE=$cp ctest --test-dir "$build" \
            --output-on-failure -j "$jobs" --timeout 600
        echo "== passed in $((SECONDS - start)) s"
    done
done
