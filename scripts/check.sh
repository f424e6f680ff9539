#!/usr/bin/env bash
# Builds KELTO with its tests and benchmark and runs every check: the
# release build and its tests, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, both for Tcl 8.6 (Debian's) and for Tcl 9.0
# (built from its source once, by scripts/tcl9.sh, into build-tcl9/), the
# path fuzzer, the Debian package (scripts/deb.sh, scripts/check-deb.sh),
# the demo and the Debian package in a fresh Debian root
# (scripts/check-fresh.sh), a smoke run of the benchmark on both Tcls,
# and the suite under valgrind with the thread test under
# ThreadSanitizer, and last the Windows DLLs with the suite under Wine
# (scripts/check-windows.sh).  Each
# stage says when it starts and how long it took; the first that fails
# ends the run.  Outside CI, a stage whose Tcl source tarball is missing
# (../shared/deps) is skipped with a notice naming the file, and so are
# the stages that need what it builds; the summary lists them.  With
# CI=true a missing tarball fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
jobs=$(nproc)
start=$SECONDS

scripts/deps.sh build test bench

# run_ctest build: runs the build's tests, then names the tests that
# were skipped and the constraint that skipped each.
run_ctest() {
    local log=$1/Testing/Temporary/LastTest.log status=0 skipped
    ctest --test-dir "$1" --output-on-failure -j "$jobs" || status=$?
    skipped=$(sed -n 's/^++++ \(.*\) SKIPPED: \(.*\)/\1 (constraint not met: \2)/p;
                     s/^\[  SKIPPED \] \(.*\)/\1 (GTEST_SKIP)/p' "$log" | sort -u)
    if [ -n "$skipped" ]; then
        echo "skipped tests:"
        echo "$skipped" | sed 's/^/    /'
    else
        echo "skipped tests: none"
    fi
    return "$status"
}

stage "release build (build/)" eval '
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELTO_TESTS=ON \
        -DKELTO_BENCH=ON >/dev/null &&
    cmake --build build -j "$jobs"'
stage "release tests" run_ctest build

stage "sanitizer build (build-sanitize/)" eval '
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKELTO_SANITIZE=ON -DKELTO_TESTS=ON -DKELTO_BENCH=OFF >/dev/null &&
    cmake --build build-sanitize -j "$jobs"'
stage "sanitizer tests" run_ctest build-sanitize

stage "Tcl 9.0 from its source (build-tcl9/)" scripts/tcl9.sh
tcl9_stages=("Tcl 9.0 release build (build9/)" "Tcl 9.0 release tests"
    "Tcl 9.0 sanitizer build (build9-sanitize/)" "Tcl 9.0 sanitizer tests")
if ((stage_skipped)); then
    tcl9=""
    skip_stages "no Tcl 9.0" "${tcl9_stages[@]}"
else
    tcl9=$(scripts/tcl9.sh)
    # The Tcl 9 release build also compares its commands with those of
    # the Tcl 8.6 build, and installs both into one prefix (tcls.test).
    stage "${tcl9_stages[0]}" eval '
        cmake -S . -B build9 -DCMAKE_BUILD_TYPE=Release -DKELTO_TESTS=ON \
            -DKELTO_BENCH=ON -DKELTO_TCL_PREFIX="$tcl9" \
            -DKELTO_COMPARE_BUILD="$PWD/build" >/dev/null &&
        cmake --build build9 -j "$jobs"'
    stage "${tcl9_stages[1]}" run_ctest build9

    stage "${tcl9_stages[2]}" eval '
        cmake -S . -B build9-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKELTO_SANITIZE=ON -DKELTO_TESTS=ON -DKELTO_BENCH=OFF \
            -DKELTO_TCL_PREFIX="$tcl9" >/dev/null &&
        cmake --build build9-sanitize -j "$jobs"'
    stage "${tcl9_stages[3]}" run_ctest build9-sanitize
fi

# The one case that loads Tk needs a display: a virtual one.
tk_case() {
    local log=build/tests/tk.log
    mkdir -p build/tests
    xvfb-run -a "$(cache_tclsh build)" tests/all.tcl -file fault.test \
        -match fault-8.3 -tmpdir "$PWD/build/tests/tmp/tk" \
        -load "load $PWD/build/lib/kelto2.0/libkelto.so Kelto" >"$log" 2>&1 ||
        { cat "$log"; return 1; }
    grep "^all.tcl:" "$log"
    grep -q "^all.tcl:.*Passed	1	.*Failed	0$" "$log" || { cat "$log"; return 1; }
}
stage "Tk case on a virtual display" tk_case

# The Debian package, built from debian/ and checked with lintian; then,
# as root (CI), installed with apt-get, used in a plain tclsh and with
# man, and purged.  Not as root, the second stage is skipped.
stage "Debian package: dpkg-buildpackage -us -uc -b, lintian (build-deb/)" \
    scripts/deb.sh
stage "Debian package: apt-get install, tclsh, man, purge" scripts/check-deb.sh
# A new user's first hour: a fresh Debian root made with mmdebstrap, in
# which the demo runs and the Debian package is built, installed, used
# and purged, each installing what it needs with scripts/deps.sh.
stage "fresh Debian root (mmdebstrap): demo, Debian package" \
    scripts/check-fresh.sh

stage "fuzz" scripts/check-fuzz.sh
stage "benchmark smoke run" scripts/bench.sh --smoke
if [ -n "$tcl9" ]; then
    stage "benchmark smoke run, Tcl 9.0" scripts/bench.sh --smoke --tcl9
else
    skip_stages "no Tcl 9.0" "benchmark smoke run, Tcl 9.0"
fi
stage "memcheck and ThreadSanitizer" scripts/check-memcheck.sh
# The Windows DLLs, cross-built for Tcl 8.6 and 9.0 (the Windows Tcls are
# cross-built once, into build-win/tcl/), with the suite under Wine in
# code pages 1252 and 932.
# Without the Tcl sources (and no Windows Tcls cached) the stage is
# skipped before the cross compiler and Wine are installed.
windows_check() {
    scripts/win-tcl.sh --check 8.6 9.0 || return
    scripts/check-windows.sh 8.6 9.0
}
stage "Windows under Wine (Tcl 8.6 and 9.0, code pages 1252 and 932)" \
    windows_check
echo "== all checks passed in $((SECONDS - start)) s"
skipped_summary
