#!/usr/bin/env bash
# kxfind on a generated catalog of a million AC/DC models, whose scan, ordering, memos and
# CSV rows are shared by up to four threads: a long CSV listing, a table with near misses
# and a why-not, a JSON listing sorted by current with every output, and a look-up. Each
# run's standard output, error stream and exit status are those captured from the build of
# the commit the search's reshaping started from (b8f2c3c), kept as their SHA-256 sums in
# tests/golden/kxfind_threads.sha256 (the outputs are tens of megabytes). Labelled
# `threads`: the ThreadSanitizer build runs it, and a report there ends kxfind with an
# error status (TSAN_OPTIONS=halt_on_error=1, as the tsan test preset sets it) and is shown.
#
#   KX_BIN=build KX_SRC=. bash tests/scripts/kxfind_threads.sh   compare (as ctest runs it)
#   bash tests/scripts/kxfind_threads.sh --capture BIN_DIR         capture again from
#                                                                  BIN_DIR/kxfind and kxcat
# Skipped (77) when the catalog (about 270 MB, in a temporary folder) cannot be made.
set -uo pipefail

src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
sums="$src/tests/golden/kxfind_threads.sha256"
capture=0
if [ "${1:-}" = --capture ] && [ $# -eq 2 ]; then
  capture=1
  bin=$(cd "$2" && pwd) || exit 2
elif [ $# -eq 0 ]; then
  bin="$KX_BIN/bin"
else
  echo "usage: kxfind_threads.sh [--capture BIN_DIR]" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cat" "$work/got"
need_kb=$((400 * 1024))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt "$need_kb" ]; then
  echo "kxfind threads: SKIP: $((free_kb / 1024)) MB free in $work, the catalog needs about 270 MB"
  exit 77
fi
if ! "$bin/kxcat" gen ac 1000000 "$work/cat" >/dev/null 2>"$work/gen.err"; then
  if grep -q "No space left on device\|memory" "$work/gen.err"; then
    echo "kxfind threads: SKIP: the catalog cannot be made: $(cat "$work/gen.err")"
    exit 77
  fi
  echo "kxfind threads: FAIL: kxcat gen ac 1000000: $(cat "$work/gen.err")" >&2
  exit 1
fi

runs=(
  "long_csv|ac --tech S --out +5 --out +12 --format csv"
  "near_why|ac --tech L --out +24 --out -24 --near-misses --limit 40 --why-not GA-9E3779B1"
  "current_json|ac --tech S --out +5@10A --out +12 --headroom 10 --sort current --all-outputs --format json"
  "look_up|model GA-9E3779B1 --limit 20 --format csv"
)
problems=0
for r in "${runs[@]}"; do
  name=${r%%|*}
  read -ra args <<<"${r#*|}"
  (cd "$work" && exec env -u KX_CATALOG "$bin/kxfind" -C cat "${args[@]}") >"$work/got/$name.out" 2>"$work/got/$name.err"
  echo $? >"$work/got/$name.status"
  if grep -q "ThreadSanitizer\|AddressSanitizer\|runtime error:" "$work/got/$name.err"; then
    echo "kxfind threads: FAIL: kxfind ${args[*]}: a sanitizer report:" >&2
    cat "$work/got/$name.err" >&2
    problems=$((problems + 1))
  fi
done
(cd "$work/got" && sha256sum -- *) >"$work/sums"

if [ "$capture" = 1 ]; then
  cp "$work/sums" "$sums"
  echo "kxfind threads: ${#runs[@]} runs of $bin/kxfind captured in $sums"
  exit 0
fi
while read -r now file; do
  base=$(awk -v f="$file" '$2 == f { print $1 }' "$sums")
  [ "$base" = "$now" ] && continue
  run=${file%.*}
  for r in "${runs[@]}"; do [ "${r%%|*}" = "$run" ] && command=${r#*|}; done
  echo "kxfind threads: FAIL: kxfind ${command:-?}: its ${file##*.} is not the captured one" >&2
  case "$file" in
    *.status) echo "  status now $(cat "$work/got/$file")" >&2 ;;
    *.err) head -c 2000 "$work/got/$file" >&2 ;;
    *) echo "  $(wc -c <"$work/got/$file") bytes now; tests/scripts/kxfind_golden.sh compares smaller catalogs line by line" >&2 ;;
  esac
  problems=$((problems + 1))
done <"$work/sums"
cmp -s <(awk '{ print $2 }' "$sums") <(awk '{ print $2 }' "$work/sums") ||
  { echo "kxfind threads: FAIL: the captured runs are not these; capture again" >&2; problems=$((problems + 1)); }
if [ "$problems" -gt 0 ]; then exit 1; fi
echo "kxfind threads: ${#runs[@]} searches of a million models as captured, on $(nproc) processors"
