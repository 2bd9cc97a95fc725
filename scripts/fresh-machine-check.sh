#!/usr/bin/env bash
# Tries the kit as a new user of a fresh Debian 12 machine would, in chroots:
#  1. a minimal tree (debootstrap --variant=minbase bookworm, plus git and
#     ca-certificates only), cached as a tarball between runs;
#  2. a clone of this repository at COMMIT (default HEAD) in a fresh copy of
#     the tree, where the README's two set-up commands run exactly as
#     written (scripts/demo.sh, scripts/test.sh), then scripts/package.sh;
#  3. another fresh copy of the tree, where the package is installed with
#     apt and the installed programs run from /usr/bin: romread --help,
#     man -w SMK (man-db installed for the check), an SMK download job and a
#     romprog/romcomp job on simulated hardware.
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
tarball=$cache/bookworm-minbase-git.tar
start=$SECONDS

mounted=()  # mount points, unmounted in reverse order on every exit
trees=()    # trees made by this run

cleanup() {
  set +e  # every step of the clean-up runs, whatever failed before
  local i t
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
  for t in "${trees[@]}"; do  # what else is mounted in a tree (debootstrap's /proc)
    findmnt -rn -o TARGET | { grep -F "$t/" || true; } | sort -r | while read -r m; do
      umount "$m" 2>/dev/null || umount -l "$m" || true
    done
  done
  if [ "${ROMBENCH_FRESH_KEEP:-}" != 1 ]; then
    for t in "${trees[@]}"; do
      # Never remove a tree that still has something mounted in it.
      if [ -z "$(findmnt -rn -o TARGET | grep -F "$t/" || true)" ]; then
        rm -rf --one-file-system "$t"
      else
        echo "fresh: $t still has mounts; left in place" >&2
      fi
    done
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

step() {
  echo
  echo "### fresh: $* ($((SECONDS - start)) s)"
}

mount_into() {  # mount_into TREE: what programs, pseudo-terminals and tmux need
  local t=$1
  mount -t proc proc "$t/proc" && mounted+=("$t/proc")
  mount -t sysfs sysfs "$t/sys" && mounted+=("$t/sys")
  mount --bind /dev "$t/dev" && mounted+=("$t/dev")
  mount --bind /dev/pts "$t/dev/pts" && mounted+=("$t/dev/pts")
  cp -L /etc/resolv.conf "$t/etc/resolv.conf"
}

tree=
new_tree() {  # new_tree NAME: a fresh copy of the cached tree, mounted, in $tree
  tree=$(mktemp -d "$work/rombench-fresh-$1.XXXXXX")
  trees+=("$tree")
  tar -C "$tree" -xpf "$tarball" --numeric-owner
  chmod 755 "$tree"  # the root folder as on a machine (mktemp makes it 0700)
  mount_into "$tree"
}

in_tree() {  # in_tree TREE COMMAND: runs COMMAND as root with a clean environment
  local t=$1
  shift
  local jobs=()
  [ -z "${ROMBENCH_FRESH_JOBS:-}" ] || jobs=("OMP_NUM_THREADS=$ROMBENCH_FRESH_JOBS")
  chroot "$t" /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 "${jobs[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$*"
}

mkdir -p "$cache" "$work"
if [ ! -f "$tarball" ]; then
  step "debootstrap --variant=minbase bookworm, with git and ca-certificates"
  boot=$(mktemp -d "$work/rombench-fresh-boot.XXXXXX")
  trees+=("$boot")
  chmod 755 "$boot"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$boot" "$mirror"
  rm -f "$boot"/var/cache/apt/archives/*.deb
  tar -C "$boot" -cpf "$tarball.new" --numeric-owner .
  mv "$tarball.new" "$tarball"
  echo "fresh: cached $tarball ($(du -h "$tarball" | cut -f1))"
else
  step "using the cached tree $tarball"
fi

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
deb=$(cd "$build/root/rombench/dist" && ls rombench_*.deb)

step "install tree: apt install ./$deb"
new_tree install
inst=$tree
cp "$build/root/rombench/dist/$deb" "$inst/root/"
in_tree "$inst" "apt-get update -qq && cd /root && DEBIAN_FRONTEND=noninteractive apt install -y -q ./rombench_*.deb man-db"

step "installed programs"
in_tree "$inst" 'set -euo pipefail
for p in romread romcomp romblank romprog romconv romtrace SMK; do
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || { echo "$p is not in /usr/bin" >&2; exit 1; }
done
for p in $(dpkg -L rombench | grep "^/usr/bin/"); do  # every program of the package
  v=$("$p" --version)
  echo "${v%%$'"'"'\n'"'"'*}"
done
romread --help
man -w SMK
man -w rombench
cd "$(mktemp -d)"
echo "--- SMK download to a simulated emulator"
{ printf "\002"; head -c 101 /dev/zero; } > SMKE.SET
printf ":0400000001020304F2\n:00000001FF\n" > test.hex
SMK_PORTS=sim:emulator.bin SMK test.hex | tee smk.out
grep -q "===== Done - 000004h bytes - highest 000003h" smk.out
[ "$(od -A n -t x1 -j 98304 -N 5 emulator.bin)" = " 01 02 03 04 ff" ]
echo "--- romprog, then romcomp, on a simulated adapter"
printf " 1  2  3  4 " > pattern.rom
printf "pattern\n10\n\n\n\n\n\nn\n" | ROMTOOLS_PORT=sim:eprom.bin romprog > prog.out
printf "pattern\n\n\n\n" | ROMTOOLS_PORT=sim:eprom.bin romcomp | tee comp.out
if grep -q "au lieu de" comp.out; then exit 1; fi
[ "$(od -A n -t x1 -N 5 eprom.bin)" = " 01 02 03 04 ff" ]
echo "--- installed programs work"'

step "passed: commit $commit, package $deb ($(stat -c %s "$build/root/rombench/dist/$deb") bytes)"
