#!/usr/bin/env bash
# Installs a rombench package with apt into a fresh minimal Debian 12 tree of
# its architecture (debootstrap --variant=minbase bookworm; for arm64 or
# armhf on a PC, the second stage and everything after it run through
# qemu-user) and uses the installed programs there as a plain user would:
# every program in /usr/bin answers --version, romread --help, the manual
# pages are found (man-db added for the check), an SMK download and a
# romprog/romcomp job on simulated hardware.
#
#   scripts/install-check.sh DEB
#
# Run as root (debootstrap, chroot, mount). The bare tree of each
# architecture is cached as a tarball in ROMBENCH_FRESH_CACHE (default
# ~/.cache/rombench-fresh); trees are made in ROMBENCH_FRESH_WORK (default
# /var/tmp) and removed on every exit unless ROMBENCH_FRESH_KEEP=1.
set -euo pipefail

usage="usage: $0 DEB"
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
[ "$1" != --help ] || { echo "$usage"; exit 0; }
[ "$(id -u)" -eq 0 ] || { echo "$0: run it as root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: debootstrap is missing (apt install debootstrap)" >&2; exit 1; }
deb=$(realpath "$1")
arch=$(dpkg-deb --field "$deb" Architecture)
cache=${ROMBENCH_FRESH_CACHE:-$HOME/.cache/rombench-fresh}
work=${ROMBENCH_FRESH_WORK:-/var/tmp}
mirror=${ROMBENCH_FRESH_MIRROR:-http://deb.debian.org/debian}
start=$SECONDS
. "$(dirname "$0")/lib/trees.sh"

minbase_tarball "$arch" git,ca-certificates  # the tree of the fresh-machine check
step "install tree ($arch): apt install ./$(basename "$deb")"
new_tree "install-$arch"
inst=$tree
cp "$deb" "$inst/root/"
in_tree "$inst" "apt-get update -qq && cd /root && DEBIAN_FRONTEND=noninteractive apt install -y -q ./$(basename "$deb") man-db"
in_tree "$inst" "useradd -m -s /bin/bash bench"

step "installed programs, as a plain user ($arch)"
cat > "$inst/tmp/installed-check.sh" <<'CHECK'
set -euo pipefail
[ "$(id -u)" -ne 0 ]
for p in romread romcomp romblank romprog romconv romtrace SMK; do
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || { echo "$p is not in /usr/bin" >&2; exit 1; }
done
for p in $(dpkg -L rombench | grep "^/usr/bin/"); do  # every program of the package
  v=$("$p" --version)
  echo "${v%%$'\n'*}"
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
echo "--- installed programs work"
CHECK
# The user's own login environment: not root, no variable of this machine.
in_tree "$inst" "runuser -l bench -c 'bash /tmp/installed-check.sh'"
step "passed: $(basename "$deb") installed and used in a fresh $arch tree"
