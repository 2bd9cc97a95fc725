#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed number of inputs, from its
# seed corpus in fuzz/corpus/<target> when there is one. A file
# fuzz/<target>.smoke may hold libFuzzer flags of its own for this run
# (for a slow target: fewer runs, shorter inputs). An input that fails is kept
# in <build>/fuzz-failures/; nothing is left in the temporary directory.
set -euo pipefail
build=${1:-build-fuzz}
top=$PWD
shopt -s nullglob
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
work=
trap '[ -n "$work" ] && rm -rf "$work"' EXIT

# Undefined behaviour must fail a run, not only print a report.
if [ -x "$build/fuzz/ub_canary" ]; then
  work=$(mktemp -d)
  printf 'x' > "$work/input"
  if "$build/fuzz/ub_canary" "$work/input" > "$work/log" 2>&1 ||
    ! grep -q 'runtime error' "$work/log"; then
    echo "== ub_canary: undefined behaviour did not fail the run" >&2
    cat "$work/log" >&2
    exit 1
  fi
  rm -rf "$work"
fi

for t in "$build"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  flags=(-runs="${FUZZ_RUNS:-20000}" -max_len=4096 -timeout=10)
  [ -f "fuzz/$name.smoke" ] && read -r -a extra < "fuzz/$name.smoke" && flags+=("${extra[@]}")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$top/fuzz/corpus/$name")
  echo "== $name ${flags[*]}"
  if ! (cd "$work" && "$top/$t" "${flags[@]}" -artifact_prefix="$work/" "$work" "${seeds[@]}" \
    > log 2>&1); then
    tail -40 "$work/log"
    mkdir -p "$build/fuzz-failures"
    for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      cp "$a" "$build/fuzz-failures/$name-$(basename "$a")"
      echo "kept $build/fuzz-failures/$name-$(basename "$a")"
    done
    exit 1
  fi
  tail -1 "$work/log"
  rm -rf "$work"
  work=
done
