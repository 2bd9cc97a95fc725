#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root
# and something is missing. With --package, also what scripts/package.sh
# needs to make and check the Debian package.
set -euo pipefail
pkgs=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
      libbenchmark-dev libncurses-dev libsrecord-dev libftdi1-dev libboost-dev locales python3 python3-pexpect python3-pyte
      tmux srecord binutils mandoc sigrok-cli gtkwave)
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
