#!/usr/bin/env bash
# Builds KELTO with the benchmark's floor extension and baselines, and
# prints the benchmark table (bench/bench.tcl).  The run is pinned to one
# CPU where taskset exists, so that it measures the same on a 2-core
# machine as on a large one; the threads part then runs apart, on every
# CPU, and prints a table of its own.
#
#     scripts/bench.sh ?--smoke? ?--tcl9?
#
# --smoke runs every measurement with tiny counts (seconds), only to show
# that the benchmark works; its figures mean nothing.  --tcl9 measures a
# build for Tcl 9.0 in tclsh9.0 (built from source by scripts/tcl9.sh),
# against the floor extension built for Tcl 9.0; tcllib's html and tDOM,
# which Debian ships for Tcl 8 only, are then left out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

smoke=()
tcl9=0
for arg in "$@"; do
    case "$arg" in
        --smoke) smoke=(-smoke) ;;
        --tcl9) tcl9=1 ;;
        *) echo "usage: scripts/bench.sh ?--smoke? ?--tcl9?" >&2; exit 2 ;;
    esac
done

# tcllib and tdom are the alternatives compared against, needed by the
# benchmark alone.
scripts/deps.sh build bench

if ((tcl9)); then
    prefix=$(scripts/tcl9.sh)
    build=build9
    lib=libtcl9kelto2.0.so
    tcl=(-DKELTO_TCL_PREFIX="$prefix")
else
    build=build
    lib=libkelto.so
    tcl=()
fi
echo "== benchmark: building $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELTO_BENCH=ON \
    "${tcl[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tclsh=$(cache_tclsh "$build")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pin=()
if command -v taskset >/dev/null; then
    cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
    pin=(taskset -c "$cpu")
fi
args=(-lib "$build/lib/kelto2.0/$lib" -floor "$build/bench/libfloor.so"
    -native "$build/bench/native" -tmp "$tmp" "${smoke[@]}")
echo "== benchmark: running bench/bench.tcl with $tclsh${pin:+ on CPU $cpu}"
"${pin[@]}" "$tclsh" bench/bench.tcl "${args[@]}" \
    -parts "calls document stdout large escape data"
# Threads on one CPU would only take turns: that part runs on them all.
echo "== benchmark: the threads part, on every CPU"
"$tclsh" bench/bench.tcl "${args[@]}" -parts threads
