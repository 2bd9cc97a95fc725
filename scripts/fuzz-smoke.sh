#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed number of inputs, from its
# seed corpus in fuzz/corpus/<target> when there is one. A file
# fuzz/<target>.smoke may hold libFuzzer flags of its own for this run
# (for a slow target: fewer runs, shorter inputs).
set -euo pipefail
build=${1:-build-fuzz}
top=$PWD
shopt -s nullglob
for t in "$build"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  flags=(-runs="${FUZZ_RUNS:-20000}" -max_len=4096 -timeout=10)
  [ -f "fuzz/$name.smoke" ] && read -r -a extra < "fuzz/$name.smoke" && flags+=("${extra[@]}")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$top/fuzz/corpus/$name")
  echo "== $name ${flags[*]}"
  if ! (cd "$work" && "$top/$t" "${flags[@]}" "$work" "${seeds[@]}" >log 2>&1); then
    tail -40 "$work/log"
    exit 1
  fi
  tail -1 "$work/log"
  rm -rf "$work"
done
