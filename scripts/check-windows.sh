#!/usr/bin/env bash
# The Windows check: installs the cross compiler and Wine, cross-builds
# the Windows Tcls once (cached in build-win/tcl/), cross-builds KELTO
# against each Tcl asked for and runs the whole suite under Wine in code
# page 1252 and in 932.  Last, the example page written by each Windows
# build must be the Linux build's page but for its line ends.
#
# Usage: scripts/check-windows.sh [8.6|9.0]...   (default: 8.6)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$PWD
jobs=${KELTO_JOBS:-$(nproc)}
export KELTO_JOBS=$jobs
# Tests at a time under Wine: four, whatever the number of CPUs.  They
# wait more than they compute (the thread test alone takes 21 s): on two
# CPUs the four suite runs of a check took 134-164 s at -j2 and 90-102 s
# at -j4, failing no more often (see run_tests).
wine_jobs=4

scripts/win-deps.sh

want=("$@")
[ ${#want[@]} -gt 0 ] || want=(8.6)
# Tcl 8.6 first: the Tcl 9 build compares itself with it.
if [[ " ${want[*]} " == *" 8.6 "* ]]; then
    want=(8.6 $(printf '%s\n' "${want[@]}" | grep -vx 8.6 || true))
fi
scripts/win-tcl.sh "${want[@]}"

# One Wine server for the whole check, ended with it.
export WINEPREFIX=$root/build-win/wineprefix
server=0
scripts/win-wine.sh --server || server=$?
case $server in
0) trap 'wineserver -k 2>/dev/null || true' EXIT ;;
3) ;;
*) exit "$server" ;;
esac

# wine_only log: whether every test that failed in the ctest log shows
# one of Wine's own faults: a start that failed (win-run's error 1359,
# exec's "couldn't execute ...: invalid argument", a test program that
# wrote not a single byte, not even tcltest's first line), a process
# that Wine ended in its own code ("wine client error", a child "killed
# {unknown signal}"), or responses of the socket test's server that
# never reached its client at all, each "nothing arrived" (socket.test).
wine_only() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { wine = 0; out = 0; res = 0 }
         /^Output:$/ { out = 1; next }
         out == 1 && /^-+$/ { out = 2; next }
         out == 2 { if ($0 == "<end of output>") wine = 1; out = 0 }
         /^---- Result was:$/ { res = 1; next }
         res == 1 { if ($0 ~ /^\{(\{[sce][0-9]+ \{nothing arrived\}\} ?)+\}( 1)? \{\} 0$/) wine = 1
                    res = 0 }
         /win-run: can not start .*\(error 1359\)|couldn.t execute ".*": invalid argument|wine client error:|killed \{unknown signal\}/ { wine = 1 }
         /^Test Failed\./ { failed++; if (!wine) other++ }
         END { exit !(failed > 0 && other == 0) }' "$1"
}

# run_tests build codepage: the suite under Wine.  Wine 8 now and then
# breaks a process of its own accord, at any depth: a start fails (the
# launcher's start of the test program, a test file's, a test's child's:
# 8 in some 60000), or a child dies in Wine's code (2).  With no retry
# anywhere, on two CPUs, 11 of 165 runs of one Tcl and code page failed
# (10 so, one with no mark), as often at -j1 (1 of 10) as at -j2 (5 of
# 75) or -j4 (5 of 76): about one Windows check in four.  So the tests
# that failed only so run once more, here and nowhere else; any other
# failure, or a second one, fails the check.  A test program that wrote
# nothing at all, seen since in 2 of some 20 runs, never started either.
run_tests() {
    local log=$1/Testing/Temporary/LastTest.log
    KELTO_WIN_CODEPAGE=$2 ctest --test-dir "$1" --output-on-failure \
        -j "$wine_jobs" --timeout 600 && return 0
    wine_only "$log" || return 1
    echo "== Wine broke the tests above of its own accord: once more"
    KELTO_WIN_CODEPAGE=$2 ctest --test-dir "$1" --output-on-failure \
        -j "$wine_jobs" --timeout 600 --rerun-failed
}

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
        run_tests "$build" "$cp"
        echo "== passed in $((SECONDS - start)) s"
    done
done

# The same example page from the Linux build and from each Windows build:
# text mode gives Windows CR LF line ends, and nothing else may differ.
start=$SECONDS
echo "== the example page on Windows against the Linux page"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" >/dev/null
linux=build-win/page-linux.html
TCLLIBPATH=$root/build/lib "$(cache_tclsh build)" examples/page.tcl "$linux" \
    >/dev/null
for v in "${want[@]}"; do
    case $v in
    8.6) sh=build-win/tcl/tcl8.6.13/bin/tclsh86.exe ;;
    9.0) sh=build-win/tcl/tcl9.0.4/bin/tclsh90.exe ;;
    esac
    page=build-win/page-$v.html
    for cp in 1252 932; do
        rm -f "$page"
        TCLLIBPATH="Z:$root/build-win/kelto${v/./}/lib" \
            scripts/win-wine.sh -cp "$cp" "$sh" examples/page.tcl "$page" \
            >/dev/null
        if ! tr -d '\r' <"$page" | cmp -s - "$linux" ||
            grep -q $'[^\r]$' "$page"; then
            echo "the page of Tcl $v in code page $cp differs from the" \
                "Linux page by more than its line ends" >&2
            exit 1
        fi
        echo "Tcl $v, code page $cp: the Linux page with CR LF line ends"
    done
done
echo "== passed in $((SECONDS - start)) s"
