#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root
# and something is missing. With --package, also what scripts/package.sh
# needs to make and check the Debian package. With --arm, what the arm64 and
# armhf cross builds and their tests under qemu-user need instead (see
# scripts/arm-deps.sh); --arm-ready only says whether they are there.
set -euo pipefail
case "${1:-}" in
  --arm | --arm-ready) exec "$(dirname "$0")/arm-deps.sh" "$1" ;;
esac
pkgs=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
      libbenchmark-dev libncurses-dev libsrecord-dev libboost-dev libgpiod-dev libftdi1-dev locales python3 python3-pexpect python3-pyte
      tmux srecord binutils mandoc sigrok-cli gtkwave bindfs)
if [ "${1:-}" = --package ]; then
  pkgs+=(dpkg-dev lintian file)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages (install them with apt as root): ${missing[*]}" >&2
    exit 1
  fi
fi

# The kernel test of the GPIO back end boots Debian's kernel under QEMU and
# builds the GPIO simulator for it (make, gcc-12, xz for the source); without
# them it is skipped with a message, so a machine that cannot have them still
# runs the rest.
vm_pkgs=(qemu-system-x86 make gcc-12 xz-utils)
vm_missing=()
for p in "${vm_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || vm_missing+=("$p")
done
if [ ${#vm_missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && { apt-get update -qq || true; } &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${vm_missing[@]}"; then
    :
  else
    echo "not installed: ${vm_missing[*]}: the kernel test of the GPIO lines will be skipped" >&2
  fi
fi
