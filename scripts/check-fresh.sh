#!/usr/bin/env bash
# The first hour of a new user, on a fresh Debian bookworm: makes a root
# with mmdebstrap --variant=apt (Essential packages and apt, nothing
# else) from the Debian archives of this machine's apt sources, copies
# the source tree into it (the files git tracks or would track), and in
# it, as root, runs the demo (scripts/demo.sh), then builds the Debian
# package (scripts/deb.sh) and installs, uses and purges it
# (scripts/check-deb.sh).  Each script installs what it needs with
# scripts/deps.sh, so a package that a purpose forgets fails here.
#
#     scripts/check-fresh.sh
#
# The root is made in a temporary directory and removed at the end
# (mmdebstrap's target /dev/null); nothing of it is kept but the log of
# the run, build-fresh/check-fresh.log.  Needs root and mmdebstrap
# (installed when missing).  Not as root, or when the archive cannot be
# reached, it says so and exits with status 77, which scripts/check.sh
# reports as a skipped stage outside CI.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "check-fresh: not root: a root made with mmdebstrap needs root" \
        "(CI runs it as root; here: sudo scripts/check-fresh.sh)" >&2
    exit 77
fi
scripts/deps.sh mmdebstrap >&2

# The archives of this machine's apt sources for bookworm and its
# updates, one "deb URI SUITE COMPONENT..." line each, as apt reads them
# (one-line and deb822 sources alike).
mapfile -t mirrors < <(
    apt-get indextargets --no-release-info \
        --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
        awk '$2 ~ /^bookworm(-|$)/ && !seen[$0]++ {
                 key = $1 " " $2
                 if (!(key in parts)) { order[++n] = key; parts[key] = "" }
                 parts[key] = parts[key] " " $3
             }
             END { for (i = 1; i <= n; i++) print "deb " order[i] parts[order[i]] }')
if ((${#mirrors[@]} == 0)); then
    echo "check-fresh: this machine's apt sources name no archive of" \
        "bookworm" >&2
    exit 77
fi
# Whether the archive answers: the Release file of each suite.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for line in "${mirrors[@]}"; do
    read -r _ uri suite _ <<<"$line"
    if ! /usr/lib/apt/apt-helper download-file "${uri%/}/dists/$suite/Release" \
            "$tmp/Release" >"$tmp/helper.log" 2>&1; then
        cat "$tmp/helper.log" >&2
        echo "check-fresh: mmdebstrap cannot reach the package archive" \
            "(${uri%/}/dists/$suite/Release)" >&2
        exit 77
    fi
done
printf 'check-fresh: archive: %s\n' "${mirrors[@]}"

# The tree as git has it, or else as it is without build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            [ -e "$f" ] && printf '%s\0' "$f"
        done | tar --null -T - -cf "$tmp/tree.tar"
else
    tar --exclude='./build*' --exclude='./debian/tcl-kelto' -cf "$tmp/tree.tar" .
fi

# In the root: a clean environment, the tree in /root/kelto.  What the
# run prints goes to the log; the lines that say what was done are shown.
inside='set -e
cd /root/kelto
echo "== in the fresh root: scripts/demo.sh"
scripts/demo.sh
echo "== in the fresh root: scripts/deb.sh"
scripts/deb.sh
echo "== in the fresh root: scripts/check-deb.sh"
scripts/check-deb.sh'
log=build-fresh/check-fresh.log
mkdir -p build-fresh
echo "check-fresh: mmdebstrap --variant=apt bookworm, the demo and the" \
    "Debian package in it (log: $log)"
status=0
mmdebstrap --variant=apt --quiet bookworm /dev/null "${mirrors[@]}" \
    --customize-hook="mkdir \"\$1/root/kelto\" && tar -xf '$tmp/tree.tar' -C \"\$1/root/kelto\"" \
    --customize-hook="chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
HOME=/root LANG=C.UTF-8 CI=${CI:-} bash -c '$inside'" >"$log" 2>&1 || status=$?
grep -E '^(== |deps: .*: install|tclsh: |man 3tcl|purged: |lintian: |/root/kelto/build/demo/)' \
    "$log" || true
if ((status)); then
    tail -40 "$log" >&2
    echo "check-fresh: failed (status $status); the log is $log" >&2
    exit 1
fi
