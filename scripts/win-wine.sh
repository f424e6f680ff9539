#!/usr/bin/env bash
# Runs a Windows program under Wine, without a display and without asking
# anything, in a Wine prefix of its own under the Windows build tree.
#
# Usage: scripts/win-wine.sh [-cp 1252|932] program [argument...]
#
# -cp chooses the system code page (default: KELTO_WIN_CODEPAGE, or 1252).  Wine takes it from the
# Unix locale of the process, not from its registry: 932 runs under
# ja_JP.UTF-8 (scripts/win-deps.sh compiles that locale), 1252 under
# C.UTF-8.
#
# Variables: KELTO_WIN_BUILD, the Windows build tree (default: build-win);
# WINEPREFIX, to use another prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELTO_WIN_BUILD:-build-win}
case $build in /*) ;; *) build=$root/$build ;; esac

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
[ $# -gt 0 ] || { echo "usage: $0 [-cp 1252|932] program [argument...]" >&2; exit 2; }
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

export LC_ALL=$locale
exec wine "$@"
