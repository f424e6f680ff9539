# tsan-ours.awk --
#
#     Prints the ThreadSanitizer reports of the given report files that are
#     the package's: those where a frame of the library makes one of the
#     accesses, takes a lock or does what the report names.  Where a block,
#     a mutex or a thread was created is not counted: Tcl's own races (its
#     lazily created mutexes, its per-thread memory pools) often sit in
#     memory that Tcl allocated while the package was loading.
#     Exits 1 when it printed a report.

function flush() {
    if (ours && text != "") {
        printf "%s", text
        found = 1
    }
    text = ""; ours = 0; counted = 1
}

/^==================$/ {
    if (inside) { text = text $0 "\n"; flush(); inside = 0 }
    else { inside = 1; text = $0 "\n"; ours = 0; counted = 1 }
    next
}
inside {
    text = text $0 "\n"
    if ($0 ~ /^  (Location is|Mutex M[0-9]+ .*created at|Thread T[0-9]+ .*created by)/) {
        counted = 0
    } else if ($0 ~ /^  [^ #]/ || $0 ~ /^[^ ]/) {
        counted = 1
    }
    if (counted && $0 ~ /libkelto/) { ours = 1 }
}
END { exit found ? 1 : 0 }
