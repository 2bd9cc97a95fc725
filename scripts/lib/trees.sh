# Fresh Debian 12 trees in chroots, for the fresh-machine and install checks.
# Sourced; the caller sets `work` (where trees are made), `cache` (tarball
# folder), `mirror` and `start` (the $SECONDS of its start).
# Every tree made and every mount is undone on exit.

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

# minbase_tarball ARCH [PACKAGE,...]: the cached tarball of a minimal
# bookworm tree of ARCH with the packages added, made first if need be, in
# $tarball. A tree of another architecture is made in two stages, the
# second in the tree itself through qemu-user (binfmt with its F flag).
tarball=
minbase_tarball() {
  local arch=$1 include=${2:-} native boot name
  native=$(dpkg --print-architecture)
  name=bookworm-minbase${include:+-${include//,/-}}
  [ "$arch" = "$native" ] || name=$name-$arch
  tarball=$cache/$name.tar
  if [ -f "$tarball" ]; then
    step "using the cached tree $tarball"
    return
  fi
  step "debootstrap --variant=minbase --arch=$arch bookworm${include:+, with ${include//,/ and }}"
  mkdir -p "$cache" "$work"
  boot=$(mktemp -d "$work/rombench-fresh-boot.XXXXXX")
  trees+=("$boot")
  chmod 755 "$boot"
  if [ "$arch" = "$native" ]; then
    debootstrap --variant=minbase ${include:+--include="$include"} bookworm "$boot" "$mirror"
  else
    [ -e "/proc/sys/fs/binfmt_misc/qemu-${arch/arm64/aarch64}" ] || {
      echo "fresh: no qemu-user binfmt entry for $arch (scripts/setup-deps.sh --arm)" >&2
      return 1
    }
    debootstrap --variant=minbase --arch="$arch" --foreign ${include:+--include="$include"} \
      bookworm "$boot" "$mirror"
    chroot "$boot" /debootstrap/debootstrap --second-stage
  fi
  rm -f "$boot"/var/cache/apt/archives/*.deb
  tar -C "$boot" -cpf "$tarball.new" --numeric-owner .
  mv "$tarball.new" "$tarball"
  echo "fresh: cached $tarball ($(du -h "$tarball" | cut -f1))"
}

tree=
new_tree() {  # new_tree NAME: a fresh copy of the tree of $tarball, mounted, in $tree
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
