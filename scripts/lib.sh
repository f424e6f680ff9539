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

# stage name command... --
#     Announces the stage, runs the command and ends with the stage's time
#     and outcome.  Returns the command's status.
stage() {
    local name=$1 start status=0
    shift
    echo "== $name"
    start=$SECONDS
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "== $name: passed in $((SECONDS - start)) s"
    else
        echo "== $name: FAILED (status $status) after $((SECONDS - start)) s"
    fi
    return "$status"
}
