#!/usr/bin/env bash
# Builds KELTO and runs the examples, printing the paths they wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
mkdir -p build/demo
export TCLLIBPATH="$PWD/build/lib"
tclsh examples/page.tcl build/demo/page.html
