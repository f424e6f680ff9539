#!/usr/bin/env bash
# Runs every fault, load, bad-input, definition-package and thread case
# and writes what each one observed to doc/reliability.md, through
# scripts/reliability-table.tcl.  Uses (and makes, if needed) the release
# build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$PWD

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELTO_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
tclsh=$(cache_tclsh build)

export KELTO_LIBRARY=$root/build/lib/kelto2.0/libkelto.so
export KELTO_PKG_DIR=$root/build/lib/kelto2.0
export KELTO_SOURCE_DIR=$root
export KELTO_BINARY_DIR=$root/build
work=$root/build/reliability
rm -rf "$work"
mkdir -p "$work" doc

"$tclsh" scripts/reliability-table.tcl "$root" "$work" >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; exit 1; }
echo "wrote doc/reliability.md (log: build/reliability/run.log)"
