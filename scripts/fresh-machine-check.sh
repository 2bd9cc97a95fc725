#!/usr/bin/env bash
# Tries the kit as a new user of a fresh Debian 12 machine would, in chroots:
#  1. a minimal tree (debootstrap --variant=minbase bookworm, plus git and
#     ca-certificates only), cached as a tarball between runs;
#  2. a clone of this repository at COMMIT (default HEAD) in a fresh copy of
#     the tree, where the README's two set-up commands run exactly as
#     written (scripts/demo.sh, scripts/test.sh), then scripts/package.sh
#     and scripts/package.sh --arch arm64 (the Raspberry Pi's package);
#  3. for each package, a fresh tree of its architecture (scripts/install-check.sh;
#     arm64 through qemu-user), where the package is installed with apt and
#     a plain user runs the installed programs from /usr/bin: --version,
#     romread --help, man -w SMK (man-db installed for the check), an SMK
#     download job and a romprog/romcomp job on simulated hardware.
# Run as root. Too slow for the test command; run it before every change to
# the set-up scripts, the package list, the dependencies or the packaging.
#
# Environment: ROMBENCH_FRESH_CACHE (tarball folder, default
# ~/.cache/rombench-fresh), ROMBENCH_FRESH_WORK (where the trees are made,
# default /var/tmp), ROMBENCH_FRESH_MIRROR (default http://deb.debian.org/debian),
# ROMBENCH_FRESH_JOBS (parallel jobs of the builds inside, default all CPUs),
# ROMBENCH_FRESH_KEEP=1 keeps the trees for a look afterwards.
set -euo pipefail

usage="usage: $0 [COMMIT]"
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
[ "${1:-}" != --help ] || { echo "$usage"; exit 0; }
[ "$(id -u)" -eq 0 ] || { echo "$0: run it as root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: debootstrap is missing (apt install debootstrap)" >&2; exit 1; }

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
cache=${ROMBENCH_FRESH_CACHE:-$HOME/.cache/rombench-fresh}
work=${ROMBENCH_FRESH_WORK:-/var/tmp}
mirror=${ROMBENCH_FRESH_MIRROR:-http://deb.debian.org/debian}
start=$SECONDS

. "$(dirname "$0")/lib/trees.sh"

minbase_tarball "$(dpkg --print-architecture)" git,ca-certificates

step "build tree: clone of $repo at $commit"
new_tree build
build=$tree
git clone -q --no-checkout "$repo" "$build/root/rombench"
# The commit need not be on a branch (a rebased one, say): hand it over.
git -C "$repo" push -q "$build/root/rombench" "$commit:refs/heads/fresh-check"
git -C "$build/root/rombench" checkout -q --detach "$commit"

step "scripts/demo.sh"
in_tree "$build" 'cd /root/rombench && scripts/demo.sh'
step "scripts/test.sh"
in_tree "$build" 'cd /root/rombench && scripts/test.sh'
step "scripts/package.sh"
in_tree "$build" 'cd /root/rombench && scripts/package.sh'
step "scripts/package.sh --arch arm64"
in_tree "$build" 'cd /root/rombench && scripts/package.sh --arch arm64'
debs=("$build"/root/rombench/dist/rombench_*.deb)

# Each package in a fresh tree of its architecture, used by a plain user.
for deb in "${debs[@]}"; do
  "$(dirname "$0")/install-check.sh" "$deb"
done

step "passed: commit $commit, packages $(cd "$build/root/rombench/dist" && echo rombench_*.deb)"
