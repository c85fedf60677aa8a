#!/usr/bin/env bash
# kxcat build whose catalog comes into place but whose old files and journal cannot be
# removed (every unlink after the first failing with EROFS, by strace's fault injection, as
# on a folder made read-only after the renames): a warning that names what is left and says
# the next build finishes it, exit 1; and the next build does.
set -euo pipefail
# LeakSanitizer cannot run under ptrace: a sanitized build is run with it off here.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
kxcat="$KX_BIN/bin/kxcat"
csv="$KX_SRC/data/catalog/AC.csv"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot run here: a cleanup that fails is covered by CatalogOutputTest only"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
d="$work/d"
mkdir "$d"
"$kxcat" gen ac 30 "$d" >/dev/null
status=0
strace -f -o /dev/null -e trace=unlink -e inject=unlink:error=EROFS:when=2+ \
  "$kxcat" build ac "$csv" "$d" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || { echo "exit $status, not 1: $(cat "$work/err")"; exit 1; }
grep -q "models written to" "$work/out" || { echo "the build does not say it wrote the catalog"; exit 1; }
expected="kxcat: warning: $d: the new catalog is in place, but .AC.DAT.old, .AC.MEM.old, .AC.K01.old and .AC.journal cannot be removed (Read-only file system): the next kxcat build finishes it (in a writable folder)"
grep -qxF "$expected" "$work/err" || { echo "stderr: $(cat "$work/err")"; exit 1; }
"$kxcat" dump "$d/AC.DAT" | cmp -s - "$csv" || { echo "the new catalog is not in place"; exit 1; }
"$kxcat" build ac "$csv" "$d" >/dev/null 2>"$work/err" || { echo "the next build: $(cat "$work/err")"; exit 1; }
[ "$(ls -A "$d" | tr '\n' ' ')" = "AC.DAT AC.K01 AC.MEM " ] || { echo "left over: $(ls -A "$d")"; exit 1; }
echo "a build that cannot clean up says so, exits 1, and the next build finishes it"
