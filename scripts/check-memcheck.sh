#!/usr/bin/env bash
# Runs the tcltest suite with every tclsh under valgrind memcheck, child
# processes included, and fails unless no log shows an error or a
# definite leak (Tcl's own known reports are suppressed, see
# tests/valgrind.supp).  Then runs the thread test once more against a
# ThreadSanitizer build of the library, the end of the process with a
# thread blocked writing to a FIFO included (threads-3.2).  Uses the
# release build in build/ (scripts/check.sh makes it first) and builds
# build-tsan/ itself.
#
# Left out under memcheck (MEMCHECK_SKIP): the 64 MB, 2 GiB and
# million-command load cases, whose code paths the smaller cases run too and which take
# minutes under valgrind, and the thread case, which the ThreadSanitizer
# run covers.  Test files run in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$PWD
jobs=$(nproc)

MEMCHECK_SKIP=${MEMCHECK_SKIP:-"load-2.1 load-2.2 load-2.3 load-3.1 threads-1.1"}

lib=$root/build/lib/kelto2.0/libkelto.so
[ -f "$lib" ] || { echo "no $lib: build first (scripts/check.sh)"; exit 1; }
tclsh=$(cache_tclsh build)

work=$root/build/memcheck
rm -rf "$work"
mkdir -p "$work/logs" "$work/tmp"
# A web server run as root starts CGI scripts as nobody (examples-2.6):
# their valgrind must be able to write its log too.
chmod 1777 "$work/logs"

# Every tclsh of the run, the test files' and their children's, is this.
wrapper=$work/tclsh-memcheck
cat >"$wrapper" <<WRAP
#!/bin/sh
exec valgrind --tool=memcheck --quiet --leak-check=full \\
    --show-leak-kinds=definite --errors-for-leak-kinds=definite \\
    --suppressions=$root/tests/valgrind.supp --num-callers=30 \\
    --log-file=$work/logs/%p.log "$tclsh" "\$@"
WRAP
chmod +x "$wrapper"

start=$SECONDS
echo "== memcheck: tcltest suite under valgrind, $jobs files at a time"
echo "skipped under memcheck: $MEMCHECK_SKIP (the large load cases take"
echo "    minutes under valgrind; the thread case runs under ThreadSanitizer)"
export KELTO_TEST_INTERPRETER=$wrapper
export KELTO_LIBRARY=$lib
export KELTO_PKG_DIR=$root/build/lib/kelto2.0
export KELTO_SOURCE_DIR=$root
export KELTO_BINARY_DIR=$root/build
status=0
ls tests/*.test | xargs -P "$jobs" -I{} sh -c '
    area=$(basename "$1" .test)
    "$2" "$3/tests/all.tcl" -file "$area.test" -singleproc 1 \
        -tmpdir "$4/tmp/$area" -skip "$5" -load "load $6 Kelto" \
        >"$4/$area.out" 2>&1
    rc=$?
    grep -q "^all.tcl:.*Failed	0$" "$4/$area.out" && [ $rc -eq 0 ] ||
        { echo "FAILED under memcheck: $area"; cat "$4/$area.out"; exit 1; }
    grep "Total" "$4/$area.out" | sed "s/^/$area: /"
' _ {} "$wrapper" "$root" "$work" "$MEMCHECK_SKIP" "$lib" || status=1

bad=0
for log in "$work"/logs/*.log; do
    [ -s "$log" ] || continue
    if grep -q "ERROR SUMMARY: [1-9]" "$log" || grep -q "definitely lost" "$log"; then
        echo "memcheck report: $log"
        cat "$log"
        bad=1
    fi
done
logs=$(ls "$work"/logs | wc -l)
if ((bad)); then
    echo "memcheck: errors or definite leaks in the logs above"
    status=1
else
    echo "memcheck: $logs processes, no errors, no definite leaks"
fi
echo "== memcheck: done in $((SECONDS - start)) s"

start=$SECONDS
echo "== ThreadSanitizer: building build-tsan/, then the thread test"
# Reports go to files; those where a frame of the library takes part fail
# the run (scripts/tsan-ours.awk says which).  Tcl itself reports races of
# its own (its lazily created mutexes and its per-thread memory pools),
# which are not the package's; the C library's one false report is
# suppressed (tests/tsan.supp says why).
# Left out (TSAN_SKIP): threads-3.1, 3.4 and 3.5, whose thread stays
# blocked writing to standard output with stdout's stdio lock held; the
# runtime's own exit flushes stdout under that lock and so never ends (the
# package's part of that end, which threads-3.2 covers for a file, is done
# by then).
TSAN_SKIP=${TSAN_SKIP:-"threads-3.1 threads-3.4 threads-3.5"}
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$jobs" >/dev/null
tsan_lib=$root/build-tsan/lib/kelto2.0/libkelto.so
mkdir -p "$work/tsan"
if ! LD_PRELOAD=$(g++ -print-file-name=libtsan.so) \
    TSAN_OPTIONS="exitcode=0 log_path=$work/tsan/report suppressions=$root/tests/tsan.supp" \
    KELTO_LIBRARY=$tsan_lib KELTO_TEST_INTERPRETER="$tclsh" \
    "$tclsh" tests/all.tcl -file threads.test -singleproc 1 \
        -tmpdir "$work/tmp/tsan" -skip "$TSAN_SKIP" \
        -load "load $tsan_lib Kelto" \
        >"$work/tsan.out" 2>&1 ||
    ! grep -q "^all.tcl:.*Failed	0$" "$work/tsan.out"; then
    echo "FAILED under ThreadSanitizer"
    cat "$work/tsan.out"
    status=1
fi
grep "Total" "$work/tsan.out" | sed "s/^/threads (ThreadSanitizer): /"
reports=$(ls "$work/tsan" | wc -l)
if [ "$reports" -gt 0 ] &&
    ! awk -f scripts/tsan-ours.awk "$work"/tsan/* >"$work/tsan-ours.txt"; then
    echo "ThreadSanitizer reports in the library:"
    cat "$work/tsan-ours.txt"
    status=1
else
    echo "ThreadSanitizer: $reports report files, none in the library"
fi
echo "== ThreadSanitizer: done in $((SECONDS - start)) s"
exit $status
