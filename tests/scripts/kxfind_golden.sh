#!/usr/bin/env bash
# kxfind's outputs stay byte for byte those of the captured build: each command of
# tests/golden/kxfind_commands.txt (the sample catalog, generated catalogs, a small one of
# edge cases, a DC-only folder and a missing one; table, CSV and JSON) is run with this
# build's kxfind, and its standard output, its error stream and its exit status are
# compared with the captures in tests/golden/kxfind/:
#   NAME.FORMAT       the standard output (FORMAT is table, csv or json, or out for a
#                     command run as written)
#   NAME.FORMAT.err   the error stream, when it is not empty
#   status.txt        NAME.FORMAT and the exit status, a line each in the table's order
#   catalogs.sha256   the catalog files the commands ran on, so that a change in what
#                     `kxcat build` or `kxcat gen` writes is told apart from one in kxfind
# The commands run in a temporary folder, whose name is written as <catalogs> wherever
# kxfind names a file by its full name; nothing else is changed.
# A mismatch names the command and shows the difference.
#
#   KX_BIN=build KX_SRC=. bash tests/scripts/kxfind_golden.sh   compare (as ctest runs it)
#   bash tests/scripts/kxfind_golden.sh --capture BIN_DIR         capture again
#
# --capture rewrites tests/golden/kxfind/ from BIN_DIR/kxfind, with the catalogs made by
# BIN_DIR/kxcat (the sample catalog is BIN_DIR's own AC.DAT and DC.DAT when it has them,
# else built from data/catalog). The captures in the tree come from the build of the commit
# the search's reshaping started from (b8f2c3c): capture from that build, never from the
# build under test, or the comparison proves nothing. A new command in the table needs a
# capture from that build too.
set -uo pipefail

src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
table="$src/tests/golden/kxfind_commands.txt"
golden="$src/tests/golden/kxfind"
capture=0
if [ "${1:-}" = --capture ]; then
  [ $# -eq 2 ] || { echo "usage: kxfind_golden.sh [--capture BIN_DIR]" >&2; exit 2; }
  capture=1
  bin=$(cd "$2" && pwd) || exit 2
elif [ $# -eq 0 ]; then
  bin="$KX_BIN/bin"
else
  echo "usage: kxfind_golden.sh [--capture BIN_DIR]" >&2
  exit 2
fi
kxfind="$bin/kxfind"
kxcat="$bin/kxcat"
for p in "$kxfind" "$kxcat"; do
  [ -x "$p" ] || { echo "kxfind golden: $p is not there" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat="$work/catalogs"
got="$work/got"
mkdir -p "$cat"/{sample,gen,big,dconly,edge} "$got"

# The catalogs, as the table's header describes them.
for kind in AC DC; do
  if [ -f "$bin/$kind.DAT" ]; then
    cp "$bin/$kind".{DAT,MEM,K01} "$cat/sample/"
  else
    "$kxcat" build "${kind,,}" "$src/data/catalog/$kind.csv" "$cat/sample" >/dev/null || exit 1
  fi
done
cp "$cat"/sample/DC.{DAT,MEM,K01} "$cat/dconly/"
for kind in AC DC; do  # its warnings (a lower-case number, INPUT 0) are meant
  "$kxcat" build "${kind,,}" "$src/tests/golden/edge/$kind.csv" "$cat/edge" >/dev/null 2>&1 ||
    { echo "kxfind golden: kxcat cannot build tests/golden/edge/$kind.csv" >&2; exit 1; }
done
{ "$kxcat" gen ac 3000 "$cat/gen" && "$kxcat" gen dc 3000 "$cat/gen" && "$kxcat" gen ac 140000 "$cat/big"; } >/dev/null ||
  exit 1
(cd "$cat" && sha256sum sample/* gen/* big/* dconly/* edge/*) >"$got/catalogs.sha256"

# Each command of the table, in each of its formats.
runs=0
while read -r name formats args; do
  case "$name" in '' | '#'*) continue ;; esac
  eval "argv=($args)" || { echo "kxfind golden: $name: cannot read its arguments" >&2; exit 1; }
  [ "$formats" = - ] && formats=o
  for ((i = 0; i < ${#formats}; i++)); do
    case "${formats:i:1}" in
      t) format=table ;;
      c) format=csv ;;
      j) format=json ;;
      o) format=out ;;
      *) echo "kxfind golden: $name: no format ${formats:i:1}" >&2; exit 1 ;;
    esac
    extra=()
    [ "$format" = out ] || extra=(--format "$format")
    run="$name.$format"
    (cd "$cat" && exec env -u KX_CATALOG "$kxfind" "${argv[@]}" "${extra[@]}") >"$got/$run" 2>"$got/$run.err" </dev/null
    echo "$run $?" >>"$got/status.txt"
    # kxfind names the files it could not read by their full names: the folder is this
    # run's own, and is written as <catalogs> in the captures.
    for f in "$got/$run" "$got/$run.err"; do
      if grep -qF "$cat" "$f"; then sed -i "s|$cat|<catalogs>|g" "$f"; fi
    done
    [ -s "$got/$run.err" ] || rm "$got/$run.err"
    runs=$((runs + 1))
  done
done <"$table"

if [ "$capture" = 1 ]; then
  rm -rf "$golden"
  cp -r "$got" "$golden"
  echo "kxfind golden: $runs runs of $kxfind captured in $golden"
  exit 0
fi

# The comparison: the catalogs first (a different catalog explains every other difference),
# then each capture, then the statuses.
problems=0
differs() {  # differs FILE WHAT: a missing file is an empty stream
  local base="$golden/$1" now="$got/$1"
  [ -e "$base" ] || base=/dev/null
  [ -e "$now" ] || now=/dev/null
  echo "kxfind golden: $2" >&2
  diff -u --label "base: $1" --label "now: $1" "$base" "$now" >&2
  problems=$((problems + 1))
}
ran() { grep -q "^$2 " "$1/status.txt" 2>/dev/null; }  # ran DIR RUN
cmp -s "$golden/catalogs.sha256" "$got/catalogs.sha256" ||
  differs catalogs.sha256 "the catalogs are not those the captures were made on"
for f in $( (cd "$golden" && ls; cd "$got" && ls) | sort -u); do
  case "$f" in status.txt | catalogs.sha256) continue ;; esac
  run=${f%.err}
  stream="standard output"
  [ "$run" = "$f" ] || stream="error stream"
  command=$(awk -v n="${run%.*}" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' "$table")
  if ! ran "$golden" "$run"; then
    [ "$stream" = "standard output" ] &&
      echo "kxfind golden: $run (kxfind $command) has no capture: capture the table again from the base build" >&2 &&
      problems=$((problems + 1))
  elif ! ran "$got" "$run"; then
    [ "$stream" = "standard output" ] &&
      echo "kxfind golden: $run is captured but the table no longer has its command" >&2 &&
      problems=$((problems + 1))
  elif ! cmp -s "$golden/$f" "$got/$f" 2>/dev/null; then
    differs "$f" "$run: kxfind $command: its $stream differs"
  fi
done
cmp -s "$golden/status.txt" "$got/status.txt" || differs status.txt "exit statuses differ"

if [ "$problems" -gt 0 ]; then
  echo "kxfind golden: FAIL: $problems differences in $runs runs" >&2
  exit 1
fi
echo "kxfind golden: $runs runs, each byte for byte as captured"
