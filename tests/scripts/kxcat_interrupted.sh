#!/usr/bin/env bash
# kxcat build killed (SIGKILL, by strace's fault injection) at each of its renames and
# unlinks in turn, over a catalog that stands: at every moment AC.DAT is absent or stands
# beside its own memo and key file, check names an interrupted build as such, and the next
# build brings the folder to its catalog with nothing left over.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
csv="$KX_SRC/data/catalog/AC.csv"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot run here: the kill at each step is covered by CatalogReplaceTest only"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
"$kxcat" gen ac 30 "$work/old" >/dev/null
"$kxcat" build ac "$csv" "$work/new" >/dev/null
same() { for ext in DAT MEM K01; do cmp -s "$1/AC.$ext" "$2/AC.$ext" || return 1; done; }
for call in rename:6 unlink:4; do
  name=${call%:*}
  for ((k = 1; k <= ${call#*:}; k++)); do
    d="$work/$name$k"
    cp -r "$work/old" "$d"
    status=0
    { strace -f -o /dev/null -e trace="$name" -e inject="$name":signal=KILL:when="$k" \
        "$kxcat" build ac "$csv" "$d" >/dev/null 2>&1; } 2>/dev/null || status=$?
    [ "$status" -ne 0 ] || { echo "$name $k: the build was not killed"; exit 1; }
    if [ -e "$d/AC.DAT" ] && ! same "$d" "$work/old" && ! same "$d" "$work/new"; then
      echo "$name $k: AC.DAT stands beside files of another build"; exit 1
    fi
    out=$("$kxcat" check "$d/AC.DAT" 2>&1) && checked=0 || checked=$?
    if [ -e "$d/.AC.journal" ]; then
      [ "$checked" -eq 1 ] && grep -q "a build was interrupted" <<<"$out" \
        || { echo "$name $k: check does not name the interrupted build: $out"; exit 1; }
    else
      [ "$checked" -eq 0 ] || { echo "$name $k: check fails on a whole catalog: $out"; exit 1; }
    fi
    "$kxcat" build ac "$csv" "$d" >/dev/null 2>"$work/err" || { echo "$name $k: the next build fails: $(cat "$work/err")"; exit 1; }
    [ "$(ls -A "$d" | tr '\n' ' ')" = "AC.DAT AC.K01 AC.MEM " ] || { echo "$name $k: left over: $(ls -A "$d")"; exit 1; }
    same "$d" "$work/new" || { echo "$name $k: the next build did not give its catalog"; exit 1; }
  done
done
echo "kxcat build killed at each rename and unlink: old or new catalog every time"
