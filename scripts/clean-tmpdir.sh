#!/usr/bin/env bash
# Runs a command with TMPDIR (and GoogleTest's TEST_TMPDIR) set to a fresh
# empty directory, and fails when the command left anything in it: every test
# removes what it creates.
#   scripts/clean-tmpdir.sh COMMAND [ARG...]
set -uo pipefail
base=${TMPDIR:-/tmp}
tmp=$(mktemp -d "$base/rombench-tmpcheck.XXXXXX") || exit 1
TMPDIR=$tmp TEST_TMPDIR=$tmp "$@"
status=$?
left=$(find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
rm -rf "$tmp"
if [ -n "$left" ]; then
  echo "clean-tmpdir: '$*' left $(wc -l <<<"$left") entries in the temporary directory:" >&2
  head -20 <<<"$left" | sed 's/^/  /' >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
