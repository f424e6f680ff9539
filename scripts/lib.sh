# lib.sh -- sourced by the scripts: stages that say what they do and how
# they ended, and the tclsh that a build found.

# cache_tclsh build --
#     The tclsh that CMake found for the build in directory build.
cache_tclsh() {
    local tclsh
    tclsh=$(sed -n 's/^TCL_TCLSH:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)
    if [ -z "$tclsh" ]; then
        echo "no TCL_TCLSH in $1/CMakeCache.txt: configure $1 first" >&2
        return 1
    fi
    echo "$tclsh"
}

# A stage whose command exits with this status could not run for want of
# something outside the tree (a source tarball): outside CI it is skipped
# with the notice the command printed, in CI (CI=true) it fails.
skip_status=77
stage_skipped=0
skipped_stages=()

# stage name command... --
#     Announces the stage, runs the command and ends with the stage's time
#     and outcome.  Returns the command's status, but 0 for a stage that
#     is skipped (stage_skipped is then 1).
stage() {
    local name=$1 start status=0
    shift
    echo "== $name"
    start=$SECONDS
    stage_skipped=0
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "== $name: passed in $((SECONDS - start)) s"
    elif [ "$status" -eq "$skip_status" ] && [ "${CI:-}" != true ]; then
        echo "== $name: SKIPPED (see above; in CI this fails)"
        skipped_stages+=("$name")
        stage_skipped=1
        status=0
    else
        echo "== $name: FAILED (status $status) after $((SECONDS - start)) s"
    fi
    return "$status"
}

# skip_stages reason name... --
#     Records stages that are not run because of reason (an earlier stage
#     that was skipped).
skip_stages() {
    local reason=$1 name
    shift
    for name in "$@"; do
        echo "== $name: SKIPPED ($reason)"
        skipped_stages+=("$name ($reason)")
    done
}

# skipped_summary --
#     Lists the stages that were skipped, if any.
skipped_summary() {
    local name
    if ((${#skipped_stages[@]})); then
        echo "== skipped stages (${#skipped_stages[@]}):"
        for name in "${skipped_stages[@]}"; do
            echo "     $name"
        done
    fi
}
