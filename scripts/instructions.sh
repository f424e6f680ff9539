#!/usr/bin/env bash
# instructions.sh BUILD ?BUILD2? --
#     Counts the instructions of one call of each of the benchmark's
#     per-call loops with valgrind's callgrind, for the library of the
#     build tree BUILD and, side by side, of BUILD2, with the ratio
#     BUILD2/BUILD.  Instruction counts do not depend on the machine's load,
#     so two builds of the library can be compared to a fraction of a per
#     cent.  The tclsh is the one BUILD was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/instructions.sh BUILD ?BUILD2?" >&2
    exit 2
fi
tclsh=$(cache_tclsh "$1")
library() { ls "$1"/lib/kelto2.0/*.so | head -n 1; }

# count LIB CALL N: the instructions of a run with N calls.
count() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$tclsh" bench/instructions.tcl "$1" "$2" "$3" >/dev/null 2>&1
    sed -n 's/^summary: //p' "$out"
    rm -f "$out"
}

# per_call LIB CALL: the instructions of one call.
per_call() {
    local low high
    low=$(count "$1" "$2" 1000)
    high=$(count "$1" "$2" 11000)
    awk -v l="$low" -v h="$high" 'BEGIN { printf "%.1f", (h - l) / 10000 }'
}

calls=(
    '_p'
    '_p {class="x"}'
    'p_'
    '__br'
    '_td_ hello'
    '_td_ {class="x"} hello'
    '_section'
    '_section_ hello'
    'quote $kb'
    '_p $attr'
    '_td_ $word'
    'quote $kbBmp'
    'GenElem 4 memo {} hello'
    'memo_ {} hello'
)
a=$(library "$1")
b=${2:+$(library "$2")}
printf '%-26s %12s' "call" "$1"
[ -n "$b" ] && printf ' %12s %8s' "$2" "ratio"
printf '\n'
for call in "${calls[@]}"; do
    x=$(per_call "$a" "$call")
    printf '%-26s %12s' "$call" "$x"
    if [ -n "$b" ]; then
        y=$(per_call "$b" "$call")
        printf ' %12s %8s' "$y" "$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.4f", y / x }')"
    fi
    printf '\n'
done
