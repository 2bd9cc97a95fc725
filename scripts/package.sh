#!/usr/bin/env bash
# Builds the Debian package rombench_VERSION_ARCH.deb with CPack into a folder
# (default: dist/, or the first argument) and checks it with lintian.
# The build uses Debian's hardening flags (dpkg-buildflags) in build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=${1:-$top/dist}
scripts/setup-deps.sh --package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
rm -rf build-deb
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DROMBENCH_TESTS=OFF -DROMBENCH_BENCH=OFF >/dev/null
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
