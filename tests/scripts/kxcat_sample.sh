#!/usr/bin/env bash
# The sample catalog builds, passes check, and dumps back to its CSV files byte for byte;
# the dump builds the same files again.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
src="$KX_SRC/data/catalog"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in AC DC; do
  lower=$(echo "$kind" | tr A-Z a-z)
  "$kxcat" build "$lower" "$src/$kind.csv" "$work" >/dev/null
  "$kxcat" check "$work/$kind.DAT" >/dev/null
  "$kxcat" dump "$work/$kind.DAT" >"$work/$kind.dump.csv"
  cmp "$src/$kind.csv" "$work/$kind.dump.csv"
  mkdir -p "$work/again"
  "$kxcat" build "$lower" "$work/$kind.dump.csv" "$work/again" >/dev/null
  for ext in DAT MEM K01; do cmp "$work/$kind.$ext" "$work/again/$kind.$ext"; done
done
# A synthetic catalog large enough for a three-level key passes check too.
"$kxcat" gen dc 20000 "$work" >/dev/null
"$kxcat" check "$work/DC.DAT" >/dev/null
echo "sample catalog: build, check and dump round trip passed"
