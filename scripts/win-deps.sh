#!/usr/bin/env bash
# Installs what the Windows build and its test under Wine need, from
# Debian's packages, when any of it is missing:
#   g++-mingw-w64-x86-64-posix   the x86_64 cross compiler with the POSIX
#                                thread model (std::mutex; the programs
#                                link winpthread statically)
#   binutils-mingw-w64-x86-64    its linker, objdump and nm
#   mingw-w64-x86-64-dev         the Windows headers and import libraries
#   wine wine64                  64-bit Wine, to run the Windows tclsh
#   locales                      localedef, for the code page 932 run
#   make tcl zip                 for the Tcl cross-builds, which run a
#                                native tclsh, and zip for Tcl 9's library
# Needs root (or sudo) only when it installs.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    wine wine64 locales make tcl zip
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$p")
done
if ((${#missing[@]})); then
    echo "win-deps: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "win-deps: apt-get update"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    echo "win-deps: apt-get install (a few minutes on a fresh machine)"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 \
        install -y -q \
        --no-install-recommends "${missing[@]}" |
        grep -E '^(Unpacking|Setting up) ' | sed 's/^/win-deps: /' || true
    for p in "${missing[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
            { echo "win-deps: $p did not install" >&2; exit 1; }
    done
fi

# Wine takes the code page from the Unix locale; the 932 run needs a
# Japanese locale.  Compiled once, into the system's locale archive.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    echo "win-deps: compiling the ja_JP.UTF-8 locale"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
