#!/usr/bin/env bash
# Builds the libFuzzer target for the path operations with clang and runs
# it for a bounded time (KELTO_FUZZ_SECONDS, 30 by default; KELTO_FUZZ_CXX
# names the compiler, clang++ by default).  Skipped, with a message, where
# the compiler cannot build a libFuzzer binary.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${KELTO_FUZZ_SECONDS:-30}
out=build-fuzz
mkdir -p "$out/corpus"

cxx=${KELTO_FUZZ_CXX:-$(command -v clang++ || true)}
flags=(-std=c++17 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=all -Isrc/defpkg)
if [ -z "$cxx" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(
        const unsigned char *, unsigned long) { return 0; }' |
        "$cxx" "${flags[@]}" -x c++ - -o "$out/probe" 2>/dev/null; then
    echo "== fuzz: skipped (no clang with libFuzzer)"
    exit 0
fi

echo "== fuzz: split_path for ${seconds}s"
"$cxx" "${flags[@]}" tests/fuzz/split_path_fuzz.cpp src/defpkg/path.cpp \
    -o "$out/split_path_fuzz"
# A few seeds: each starts with the byte that chooses the lead bytes.
printf '\001C:\\x\225\\.txt' >"$out/corpus/cp932"
printf '\000C:\\docs\\page.html' >"$out/corpus/plain"
printf '\003/a\201/b.c\201' >"$out/corpus/cp1361"
"$out/split_path_fuzz" -max_total_time="$seconds" -max_len=600 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" 2>"$out/fuzz.log" || {
    tail -40 "$out/fuzz.log"
    exit 1
}
grep -E '^(stat::number_of_executed_units|Done)' "$out/fuzz.log" || true
