#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed number of inputs, from its
# seed corpus in fuzz/corpus/<target> when there is one.
set -euo pipefail
build=${1:-build-fuzz}
runs=${FUZZ_RUNS:-20000}
shopt -s nullglob
for t in "$build"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name ($runs runs)"
  (cd "$work" && "$OLDPWD/$t" -runs="$runs" -max_len=4096 -timeout=10 "$work" "${seeds[@]/#/$OLDPWD/}" >log 2>&1) || {
    tail -40 "$work/log"; exit 1; }
  rm -rf "$work"
done
