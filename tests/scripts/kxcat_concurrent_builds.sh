#!/usr/bin/env bash
# Two kxcat builds into one folder at once, the renames of the first slowed (strace's delay
# injection) so that they overlap: each build either puts its catalog in place (exit 0) or
# is refused naming the other (exit 1), and the folder ends with one whole catalog, that of
# a build that says it wrote it, and nothing else.
set -euo pipefail
# LeakSanitizer cannot run under ptrace: a sanitized build is run with it off here.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
kxcat="$KX_BIN/bin/kxcat"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot run here: two builds at once are covered by CatalogOutputTest only"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
d="$work/d"
mkdir "$d" "$work/a" "$work/b"
"$kxcat" gen ac 1500 "$work/a" >/dev/null
"$kxcat" gen ac 3000 "$work/b" >/dev/null
"$kxcat" dump "$work/a/AC.DAT" >"$work/a.csv"
"$kxcat" dump "$work/b/AC.DAT" >"$work/b.csv"
"$kxcat" build ac "$work/a.csv" "$d" >/dev/null
for ((run = 1; run <= 6; run++)); do
  strace -f -o /dev/null -e trace=rename -e inject=rename:delay_exit=30000 \
    "$kxcat" build ac "$work/a.csv" "$d" >"$work/out1" 2>"$work/err1" &
  first=$!
  "$kxcat" build ac "$work/b.csv" "$d" >"$work/out2" 2>"$work/err2" &
  second=$!
  s1=0 s2=0
  wait "$first" || s1=$?
  wait "$second" || s2=$?
  for n in 1 2; do
    s=$([ "$n" = 1 ] && echo "$s1" || echo "$s2")
    case "$s" in
      0) grep -q "models written to" "$work/out$n" || { echo "run $run: build $n exit 0 without saying so"; exit 1; } ;;
      1) grep -q "holds the build lock of AC.DAT in $d" "$work/err$n" ||
           { echo "run $run: build $n failed: $(cat "$work/err$n")"; exit 1; } ;;
      *) echo "run $run: build $n ended $s: $(cat "$work/err$n")"; exit 1 ;;
    esac
  done
  [ "$s1" = 0 ] || [ "$s2" = 0 ] || { echo "run $run: both refused"; exit 1; }
  [ "$(ls -A "$d" | tr '\n' ' ')" = "AC.DAT AC.K01 AC.MEM " ] || { echo "run $run: left: $(ls -A "$d")"; exit 1; }
  "$kxcat" check "$d/AC.DAT" >/dev/null 2>"$work/check" || { echo "run $run: check: $(cat "$work/check")"; exit 1; }
  "$kxcat" dump "$d/AC.DAT" >"$work/now.csv"
  if cmp -s "$work/now.csv" "$work/a.csv"; then
    [ "$s1" = 0 ] || { echo "run $run: the catalog of build 1, which was refused"; exit 1; }
  elif cmp -s "$work/now.csv" "$work/b.csv"; then
    [ "$s2" = 0 ] || { echo "run $run: the catalog of build 2, which was refused"; exit 1; }
  else
    echo "run $run: the folder holds neither build's catalog"; exit 1
  fi
done
echo "two builds at once: one whole catalog each time, the refused build names the other"
