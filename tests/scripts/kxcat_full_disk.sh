#!/usr/bin/env bash
# kxcat build on a full and on a read-only file system gives the system's reason, and leaves
# nothing behind. Needs a mount namespace of its own (root, or unshare allowed).
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
csv="$KX_SRC/data/catalog/AC.csv"
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace here: the system's reason is covered by CatalogOutputTest only"
  exit 0
fi
unshare -m bash -euo pipefail -c '
  kxcat=$1 csv=$2
  dir=$(mktemp -d)
  mount -t tmpfs -o size=64k tmpfs "$dir"
  if "$kxcat" build ac "$csv" "$dir" 2>"$dir.err"; then echo "built on a full disk"; exit 1; fi
  grep -q ": No space left on device$" "$dir.err" || { echo "full: $(cat "$dir.err")"; exit 1; }
  [ -z "$(ls -A "$dir")" ] || { echo "left over: $(ls -A "$dir")"; exit 1; }
  mount -o remount,ro "$dir"
  if "$kxcat" build ac "$csv" "$dir" 2>"$dir.err"; then echo "built on a read-only file system"; exit 1; fi
  grep -q ": Read-only file system$" "$dir.err" || { echo "read-only: $(cat "$dir.err")"; exit 1; }
  rm -f "$dir.err"
' _ "$kxcat" "$csv"
echo "full and read-only file systems: the system's reason"
