#!/usr/bin/env bash
# Runs a Windows program under Wine, without a display and without asking
# anything, in a Wine prefix of its own under the Windows build tree.
#
# Usage: scripts/win-wine.sh [-cp 1252|932] program [argument...]
#        scripts/win-wine.sh --server
#
# -cp chooses the system code page (default: KELTO_WIN_CODEPAGE, or 1252).  Wine takes it from the
# Unix locale of the process, not from its registry: 932 runs under
# ja_JP.UTF-8 (scripts/win-deps.sh compiles that locale), 1252 under
# C.UTF-8.
#
# --server makes the prefix ready and starts a Wine server for it that
# stays until "wineserver -k" (same WINEPREFIX).  Wine processes that
# start together can otherwise race a server that is starting or ending
# on its idle timeout, and one of them fails without a word.  It exits 0
# when it started the server, 3 when one was running already.
#
# Variables: KELTO_WIN_BUILD, the Windows build tree (default: build-win);
# WINEPREFIX, to use another prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELTO_WIN_BUILD:-build-win}
case $build in /*) ;; *) build=$root/$build ;; esac

server=
if [ "${1-}" = --server ]; then
    server=1
    shift
fi
codepage=${KELTO_WIN_CODEPAGE:-1252}
if [ "${1-}" = -cp ]; then
    codepage=${2?-cp needs a code page}
    shift 2
fi
case $codepage in
1252) locale=C.UTF-8 ;;
932)
    locale=ja_JP.UTF-8
    locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || {
        echo "win-wine: no ja_JP.UTF-8 locale; run scripts/win-deps.sh" >&2
        exit 1
    }
    ;;
*) echo "win-wine: code page $codepage: 1252 or 932" >&2; exit 2 ;;
esac
[ -n "$server" ] || [ $# -gt 0 ] || { echo "usage: $0 [-cp 1252|932] program [argument...]" >&2; exit 2; }
command -v wine >/dev/null || {
    echo "win-wine: wine not found; run scripts/win-deps.sh" >&2
    exit 1
}

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
# No window may open: no display, and no dialog offering to install
# Mono or Gecko (nothing here needs them).
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES-}"

if [ ! -f "$WINEPREFIX/.kelto-ready" ]; then
    echo "win-wine: creating the Wine prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 || {
        cat "$WINEPREFIX/wineboot.log" >&2
        exit 1
    }
    wineserver -w
    touch "$WINEPREFIX/.kelto-ready"
fi
# Tcl's sockets on Windows need a window of their own for their events,
# which Wine cannot make without a display unless its graphics driver is
# the null one.
if [ ! -f "$WINEPREFIX/.kelto-null-graphics" ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.kelto-null-graphics"
fi

# Every program starts under win-run.exe (tools/win-run.cpp), which hands
# on the exit status that Wine 8 can lose while a process ends.  It is
# built here, once, into the prefix; a run that finds it missing builds
# it under a name of its own and renames it into place.
launcher=$WINEPREFIX/win-run.exe
source=$root/tools/win-run.cpp
if [ ! -f "$launcher" ] || [ "$source" -nt "$launcher" ]; then
    cxx=$(command -v x86_64-w64-mingw32-g++-posix ||
          command -v x86_64-w64-mingw32-g++) || {
        echo "win-wine: no mingw-w64 compiler; run scripts/win-deps.sh" >&2
        exit 1
    }
    "$cxx" -std=c++17 -O2 -Wall -Wextra -static -o "$launcher.$$" "$source"
    mv -f "$launcher.$$" "$launcher"
fi

if [ -n "$server" ]; then
    status=0
    wineserver -p || status=$?
    case $status in
    0)
        # Wine's services start with the first program and live as long
        # as the server: they must not hold anyone's output open.
        LC_ALL=C.UTF-8 wine "$launcher" cmd /c exit 0 \
            </dev/null >/dev/null 2>&1
        exit 0
        ;;
    2) exit 3 ;;    # the server that is running refused a second one
    *) exit "$status" ;;
    esac
fi

# The program by its Windows name: Wine shows / as drive Z:.
program=$1
shift
case $program in
/*) ;;
*/*) program=$PWD/$program ;;
esac
case $program in
*/*) program=Z:${program//\//\\} ;;
esac

export LC_ALL=$locale
exec wine "$launcher" "$program" "$@"
