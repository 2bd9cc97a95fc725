#!/usr/bin/env bash
# Builds and runs every test: the normal build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), a short run of each fuzz
# target, and the normal build cross-compiled for arm64 and armhf with its
# tests under qemu-user, when the cross tools are installed
# (scripts/setup-deps.sh --arm; ROMBENCH_ARM=0 leaves the ARM builds out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
jobs=${ROMBENCH_JOBS:-$(nproc)}  # ROMBENCH_JOBS caps the parallel jobs on a shared machine

# Every build here must have its tests and be free of warnings.
checks=(-DROMBENCH_REQUIRE_TESTS=ON -DROMBENCH_WERROR=ON)
# Each test run gets an empty temporary directory and fails when it leaves
# anything in it.
clean=$PWD/scripts/clean-tmpdir.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${checks[@]}"
cmake --build build -j "$jobs"
(cd build && "$clean" ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DROMBENCH_SANITIZE=ON "${checks[@]}"
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 "$clean" ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DROMBENCH_FUZZ=ON -DROMBENCH_TESTS=OFF -DROMBENCH_BENCH=OFF -DROMBENCH_WERROR=ON
cmake --build build-fuzz -j "$jobs"
"$clean" scripts/fuzz-smoke.sh build-fuzz

# The ARM builds: Debian's cross compilers, the programs and tests run through
# binfmt_misc and qemu-user; the tests that need a real kernel say why they skip.
if [ "${ROMBENCH_ARM:-1}" != 0 ]; then
  scripts/setup-deps.sh --arm || true  # installs the cross tools where it may
fi
if [ "${ROMBENCH_ARM:-1}" = 0 ]; then
  echo "ARM builds not run: ROMBENCH_ARM=0"
elif ! why=$(scripts/setup-deps.sh --arm-ready); then
  echo "ARM builds not run: $why"
else
  for target in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
    dir=build-${target%%:*}
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-${target#*:}.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "${checks[@]}"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && "$clean" ctest --output-on-failure -j "$jobs")
  done
fi
