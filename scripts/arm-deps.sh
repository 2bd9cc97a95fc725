#!/usr/bin/env bash
# What the cross builds for arm64 and armhf (cmake/toolchain-*.cmake) and
# their tests under qemu-user need:
#   scripts/arm-deps.sh --arm        installs it (as root), or lists what is missing
#   scripts/arm-deps.sh --arm-ready  exit 0 when it is all there, else one line why;
#                                    what needs no package installed (the
#                                    libftdi1-dev files, binfmt_misc) it does
#
# The target's development packages are Debian's own, installed beside the
# host's once the architecture is added (dpkg --add-architecture), all but
# libftdi1-dev, which is not Multi-Arch: same and so cannot be installed for
# two architectures. Its files (ftdi.h, libftdi1.pc, the libftdi1.so link)
# are fetched with `apt-get download` and unpacked with `dpkg-deb -x` into
# ROMBENCH_CROSS_CACHE/ARCH (default ~/.cache/rombench-cross/ARCH), the .pc
# file pointed at that folder, and the toolchain file adds its pkg-config
# folder; the library itself (libftdi1-2) and libusb's development files do
# co-install and are installed for the target as the others. The version
# unpacked is the installed libftdi1-2's, refetched when that changes.
#
# The tests start the ARM programs as any other: the kernel's binfmt_misc
# hands them to qemu-user (qemu-user-static, binfmt-support). The file
# system is mounted and the handlers enabled here when run as root.
set -euo pipefail
mode=${1:---arm}
arches=(arm64 armhf)
declare -A triple=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
cache=${ROMBENCH_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rombench-cross}
root=$([ "$(id -u)" -eq 0 ] && echo 1 || echo 0)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

host_pkgs=(qemu-user-static binfmt-support qemu-system-arm)  # the last boots the emulated Pi
target_pkgs=(libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libsrecord-dev
             libgpiod-dev libftdi1-2 libusb-1.0-0-dev)
for a in "${arches[@]}"; do host_pkgs+=("g++-${triple[$a]}"); done

missing_packages() {
  local p a
  for p in "${host_pkgs[@]}"; do installed "$p" || echo "$p"; done
  for a in "${arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$a" || { echo "architecture:$a"; continue; }
    for p in "${target_pkgs[@]}"; do installed "$p:$a" || echo "$p:$a"; done
  done
}

# libftdi1-dev for ARCH unpacked into the cache, of the installed libftdi1-2's version.
fetch_ftdi_dev() {
  local a=$1 dir=$cache/$1 version work
  version=$(dpkg-query -W -f='${Version}' "libftdi1-2:$a")
  [ "$(cat "$dir/version" 2>/dev/null)" = "$version" ] && return 0
  work=$(mktemp -d)
  (cd "$work" && apt-get download -qq "libftdi1-dev:$a=$version" 2>/dev/null) || {
    rm -rf "$work"
    return 1
  }
  rm -rf "$dir"
  mkdir -p "$dir"
  dpkg-deb -x "$work"/libftdi1-dev_*.deb "$dir"
  rm -rf "$work"
  local lib=$dir/usr/lib/${triple[$a]}
  sed -i -E "s#^(prefix|libdir|includedir)=/usr#\1=$dir/usr#" "$lib/pkgconfig/libftdi1.pc"
  # The link's target, libftdi1.so.2, is the installed libftdi1-2's.
  ln -sfn "/usr/lib/${triple[$a]}/libftdi1.so.2" "$lib/libftdi1.so"
  rm -f "$lib/libftdi1.a"
  echo "$version" >"$dir/version"
}

binfmt_enabled() {
  grep -qx enabled "/proc/sys/fs/binfmt_misc/$1" 2>/dev/null
}

enable_binfmt() {
  [ "$root" = 1 ] || return 0
  [ -e /proc/sys/fs/binfmt_misc/status ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || return 0
  local a
  for a in "${arches[@]}"; do
    binfmt_enabled "${qemu[$a]}" || update-binfmts --enable "${qemu[$a]}" >/dev/null 2>&1 || true
  done
}

if [ "$mode" = --arm ]; then
  mapfile -t missing < <(missing_packages)
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$root" = 1 ]; then
      for a in "${arches[@]}"; do
        dpkg --print-foreign-architectures | grep -qx "$a" || dpkg --add-architecture "$a"
      done
      apt-get update -qq || true
      mapfile -t missing < <(missing_packages)
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
      echo "missing for the ARM builds (install them with apt as root, after" \
        "dpkg --add-architecture arm64 armhf): ${missing[*]}" >&2
      exit 1
    fi
  fi
fi

# Both modes: what needs no package installed.
reason=$(missing_packages | tr '\n' ' ')
if [ -n "$reason" ]; then
  echo "not installed: ${reason% } (scripts/setup-deps.sh --arm installs them)"
  exit 1
fi
for a in "${arches[@]}"; do
  fetch_ftdi_dev "$a" || {
    echo "libftdi1-dev:$a could not be fetched with apt-get download into $cache/$a"
    exit 1
  }
done
enable_binfmt
for a in "${arches[@]}"; do
  binfmt_enabled "${qemu[$a]}" || {
    echo "binfmt_misc does not hand $a programs to ${qemu[$a]} (as root: mount -t binfmt_misc" \
      "binfmt_misc /proc/sys/fs/binfmt_misc; update-binfmts --enable ${qemu[$a]})"
    exit 1
  }
done
