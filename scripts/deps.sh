#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, when any is missing:
#
#     scripts/deps.sh purpose...
#
# build   building the package and running the examples: CMake, g++,
#         make, Tcl and its development files
# test    the tests: binutils, GoogleTest, clang with its sanitizer and
#         fuzzer runtime, valgrind, xmllint with the W3C DTDs, groff and
#         man (the manual page as man shows it), Tcl's Thread package,
#         tcllib (ncgi, for the CGI example), Tk
#         with a virtual display for the case that loads Tk, Apache
#         with Rivet, ab and curl for the server cases (the tests start
#         Apaches of their own; the install starts none), and the real
#         parsers of the HTML5 pages: Java for the Nu Html Checker,
#         html5lib, Chromium; then the checker itself, vnu.jar from the
#         npm registry (npm's package vnu-jar), into build/tools/vnu/ of
#         the source tree, where the tests find it without the network
# bench   the benchmark's peers: tcllib and tDOM
#
# deb     building the Debian package and checking it: build-essential
#         (which dpkg-buildpackage requires of every build), debhelper,
#         lintian, man
#
# Any other argument is a package name, installed as given.  Each step
# says what it installs and shows apt's progress; apt waits up to ten
# minutes for the package lock when another install holds it.  Needs
# root (or sudo) only when it installs.  The names are Debian's unversioned ones.
set -euo pipefail

declare -A purposes=(
    [build]="cmake g++ make tcl tcl-dev"
    [test]="binutils libgtest-dev clang libclang-rt-dev valgrind
            libxml2-utils w3c-sgml-lib groff-base man-db tcl-thread tcllib
            tk xvfb xauth apache2 libapache2-mod-rivet apache2-utils curl
            default-jre-headless python3-html5lib chromium"
    [bench]="tcllib tdom"
    [deb]="build-essential debhelper dpkg-dev fakeroot lintian man-db"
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
    # A package with a service (apache2) would start it, on port 80:
    # while the install runs, the system is told to start no service,
    # unless it has a policy of its own already.
    local policy=/usr/sbin/policy-rc.d made=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        made=1
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 \
        install -y --no-install-recommends "${missing[@]}" || status=$?
    if ((made)); then
        $sudo rm -f "$policy"
    fi
    return "$status"
}

# The Nu Html Checker's jar, once, with npm (Debian's, where the system
# has no npm of its own).  Its install script, which would fetch a Java
# runtime, is not run: Debian's Java runs the jar.
vnu_version=26.10.12
vnu_dir=$(cd "$(dirname "$0")/.." && pwd)/build/tools/vnu
install_checker() {
    local jar=$vnu_dir/node_modules/vnu-jar/build/dist/vnu.jar
    if [ -f "$jar" ]; then
        echo "deps: the Nu Html Checker: present ($jar)"
        return
    fi
    command -v npm >/dev/null || install_missing "for the checker's install" npm
    echo "deps: the Nu Html Checker: npm install vnu-jar@$vnu_version into $vnu_dir"
    mkdir -p "$vnu_dir"
    npm install --prefix "$vnu_dir" --no-save --no-package-lock --no-audit \
        --no-fund --ignore-scripts "vnu-jar@$vnu_version"
    [ -f "$jar" ] || { echo "deps: no $jar after npm install" >&2; return 1; }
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
for arg in "$@"; do
    if [ "$arg" = test ]; then
        install_checker
    fi
done
