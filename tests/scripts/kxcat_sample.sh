#!/usr/bin/env bash
# The sample catalog builds, passes check (every topic its records name is in the sample
# help file), and dumps back to its CSV files byte for byte;
# the dump builds the same files again; its header row is what template prints, and
# reindex writes its key file back byte for byte.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
src="$KX_SRC/data/catalog"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in AC DC; do
  lower=$(echo "$kind" | tr A-Z a-z)
  "$kxcat" build "$lower" "$src/$kind.csv" "$work" >/dev/null
  "$kxcat" check "$work/$kind.DAT" --help-file "$KX_BIN/bin/KX.HLP" >/dev/null
  "$kxcat" dump "$work/$kind.DAT" >"$work/$kind.dump.csv"
  cmp "$src/$kind.csv" "$work/$kind.dump.csv"
  mkdir -p "$work/again"
  "$kxcat" build "$lower" "$work/$kind.dump.csv" "$work/again" >/dev/null
  for ext in DAT MEM K01; do cmp "$work/$kind.$ext" "$work/again/$kind.$ext"; done
  cmp <(head -n 1 "$src/$kind.csv") <("$kxcat" template "$lower")
  rm "$work/again/$kind.K01"
  "$kxcat" reindex "$work/again/$kind.DAT" >/dev/null
  cmp "$work/$kind.K01" "$work/again/$kind.K01"
done
# A synthetic catalog large enough for a three-level key passes check too.
"$kxcat" gen dc 20000 "$work" >/dev/null
"$kxcat" check "$work/DC.DAT" >/dev/null
cp "$work/DC.K01" "$work/DC.K01.built"
rm "$work/DC.K01"
"$kxcat" reindex "$work/DC.DAT" >/dev/null
cmp "$work/DC.K01.built" "$work/DC.K01"
echo "sample catalog: build, check and dump round trip passed"
