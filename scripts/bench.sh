#!/usr/bin/env bash
# Builds KELTO with the benchmark's floor extension and baselines, and
# prints the benchmark table (bench/bench.tcl).  The whole run is pinned
# to one CPU where taskset exists, so that it measures the same on a
# 2-core machine as on a large one.
#
#     scripts/bench.sh ?--smoke?
#
# --smoke runs every measurement with tiny counts (seconds), only to show
# that the benchmark works; its figures mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

smoke=()
case "${1:-}" in
    --smoke) smoke=(-smoke) ;;
    "") ;;
    *) echo "usage: scripts/bench.sh ?--smoke?" >&2; exit 2 ;;
esac

# tcllib and tdom are the alternatives compared against, needed by the
# benchmark alone.
scripts/deps.sh build bench

build=build
echo "== benchmark: building $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELTO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tclsh=$(cache_tclsh "$build")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pin=()
if command -v taskset >/dev/null; then
    cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
    pin=(taskset -c "$cpu")
fi
echo "== benchmark: running bench/bench.tcl with $tclsh${pin:+ on CPU $cpu}"
"${pin[@]}" "$tclsh" bench/bench.tcl \
    -lib "$build/lib/kelto2.0/libkelto.so" \
    -floor "$build/bench/libfloor.so" \
    -native "$build/bench/native" \
    -tmp "$tmp" "${smoke[@]}"
