#!/usr/bin/env bash
# Builds the Debian package rombench_VERSION_ARCH.deb with CPack into a folder
# (default: dist/, or the first argument) and checks it with lintian.
# The build uses Debian's hardening flags (dpkg-buildflags) in build-deb/.
set -euo pipefail
out=${1:+$(realpath -m "$1")}  # a folder given relative to where the script was called
cd "$(dirname "$0")/.."
top=$PWD
out=${out:-$top/dist}
scripts/setup-deps.sh --package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
rm -rf build-deb
mkdir build-deb
# Strip as Debian's helpers do: also the compiler's .comment and .note.
printf '#!/bin/sh\nexec strip --remove-section=.comment --remove-section=.note "$@"\n' \
  > build-deb/strip
chmod +x build-deb/strip
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_STRIP="$top/build-deb/strip" -DROMBENCH_TESTS=OFF -DROMBENCH_BENCH=OFF \
  -DROMBENCH_REQUIRE_TESTS=ON >/dev/null  # every program goes in: a missing library is an error
cmake --build build-deb -j "$(nproc)"
mkdir -p "$out"
(cd build-deb && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/rombench_*.deb | head -n 1)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --field "$deb"
# lintian exits non-zero on an error; its warnings are printed.
lintian --fail-on error --display-info "$deb"
echo "lintian: no error"
