#!/usr/bin/env bash
# Installs the Debian packages that building and testing KELTO need, and
# any further packages named as arguments, when any of them is missing.
# Needs root (or sudo) only when it installs.
set -euo pipefail

packages=(
    cmake g++ make binutils
    tcl tcl-dev tcl8.6-doc
    libgtest-dev googletest
    clang libclang-rt-14-dev
    valgrind
    libxml2-utils groff-base
    tcl-thread
    "$@"
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi
