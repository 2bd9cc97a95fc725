#!/usr/bin/env bash
# Builds the Debian package rombench_VERSION_ARCH.deb with CPack into a folder
# (default: dist/, or the last argument) and checks it with lintian.
# The build uses Debian's hardening flags (dpkg-buildflags) in build-deb/
# (build-deb-ARCH/ for another architecture).
#
#   scripts/package.sh [--arch amd64|arm64|armhf] [DIR]
#
# --arch arm64 or armhf cross-builds the package for a Raspberry Pi with
# Debian's cross compiler (scripts/setup-deps.sh --arm installs it).
set -euo pipefail
usage="usage: $0 [--arch ARCH] [DIR]"
native=$(dpkg --print-architecture)
arch=$native
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; arch=$2; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    --help) echo "$usage"; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
out=${1:+$(realpath -m "$1")}  # a folder given relative to where the script was called
cd "$(dirname "$0")/.."
top=$PWD
out=${out:-$top/dist}

cross=()
bdir=build-deb
strip=strip
if [ "$arch" != "$native" ]; then
  case $arch in
    arm64) triple=aarch64-linux-gnu ;;
    armhf) triple=arm-linux-gnueabihf ;;
    *) echo "$0: no cross build for $arch (arm64 or armhf)" >&2; exit 2 ;;
  esac
  scripts/setup-deps.sh --package
  scripts/setup-deps.sh --arm
  cross=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$triple.cmake")
  bdir=build-deb-$arch
  strip=$triple-strip  # the host's strip does not know the target's objects
  export DEB_HOST_ARCH=$arch  # dpkg-buildflags: the target's flags
else
  scripts/setup-deps.sh --package
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
rm -rf "$bdir"
mkdir "$bdir"
# Strip as Debian's helpers do: also the compiler's .comment and .note.
printf '#!/bin/sh\nexec %s --remove-section=.comment --remove-section=.note "$@"\n' "$strip" \
  > "$bdir/strip"
chmod +x "$bdir/strip"
cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  "${cross[@]}" -DROMBENCH_DEB_ARCH="$arch" \
  -DCMAKE_STRIP="$top/$bdir/strip" -DROMBENCH_TESTS=OFF -DROMBENCH_BENCH=OFF \
  -DROMBENCH_REQUIRE_TESTS=ON >/dev/null  # every program goes in: a missing library is an error
cmake --build "$bdir" -j "$(nproc)"
mkdir -p "$out"
(cd "$bdir" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$out/$(ls -t "$out" | grep "^rombench_.*_$arch\.deb$" | head -n 1)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --field "$deb"
# lintian exits non-zero on an error; its warnings are printed.
lintian --fail-on error --display-info "$deb"
echo "lintian: no error"
