#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, when any is missing:
#
#     scripts/deps.sh purpose...
#
# build   building the package and running the examples: CMake, g++,
#         make, Tcl and its development files
# test    the tests: binutils, GoogleTest, clang with its sanitizer and
#         fuzzer runtime, valgrind, xmllint with the W3C DTDs, groff,
#         Tcl's Thread package, tcllib (ncgi, for the CGI example), and
#         Tk with a virtual display for the case that loads Tk
# bench   the benchmark's peers: tcllib and tDOM
#
# deb     building the Debian package and checking it: debhelper,
#         lintian, man
#
# Any other argument is a package name, installed as given.  Each step
# says what it installs and shows apt's progress; apt waits up to ten
# minutes for the package lock when another install holds it.  Needs root (or sudo)
# only when it installs.  The names are Debian's unversioned ones.
set -euo pipefail

declare -A purposes=(
    [build]="cmake g++ make tcl tcl-dev"
    [test]="binutils libgtest-dev clang libclang-rt-dev valgrind
            libxml2-utils w3c-sgml-lib groff-base tcl-thread tcllib
            tk xvfb xauth"
    [bench]="tcllib tdom"
    [deb]="debhelper dpkg-dev fakeroot lintian man-db"
)
declare -A titles=(
    [build]="building and the examples"
    [test]="the tests"
    [bench]="the benchmark"
    [deb]="the Debian package"
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
updated=0

install_missing() {
    local title=$1 p missing=()
    shift
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
            missing+=("$p")
    done
    if ((${#missing[@]} == 0)); then
        echo "deps: $title: all present ($*)"
        return
    fi
    if ((!updated)); then
        echo "deps: apt-get update"
        $sudo apt-get -o DPkg::Lock::Timeout=600 update
        updated=1
    fi
    echo "deps: $title: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 \
        install -y \
        --no-install-recommends "${missing[@]}"
}

[ $# -gt 0 ] || { echo "usage: scripts/deps.sh build|test|bench|deb|package..." >&2; exit 2; }
others=()
for arg in "$@"; do
    if [ -n "${purposes[$arg]:-}" ]; then
        # shellcheck disable=SC2086
        install_missing "for ${titles[$arg]}" ${purposes[$arg]}
    else
        others+=("$arg")
    fi
done
if ((${#others[@]})); then
    install_missing "requested" "${others[@]}"
fi
