#!/usr/bin/env bash
# Readers while builds put editions A and B of a catalog in place one after the other, the
# readers' opens slowed (strace's delay injection) so that builds come between them: each
# read gives all of A or all of B (records with their own memos), never A's records with
# B's comments, and the builds all succeed.
set -euo pipefail
# LeakSanitizer cannot run under ptrace: a sanitized build is run with it off here.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
kxcat="$KX_BIN/bin/kxcat"
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot run here: a reader between a build's renames is covered by CatalogEditionTest only"
  exit 0
fi
work=$(mktemp -d)
builder=
trap '[ -n "$builder" ] && kill "$builder" 2>/dev/null; wait; rm -rf "$work"' EXIT
mkdir "$work/a" "$work/d"
"$kxcat" gen ac 1500 "$work/a" >/dev/null
"$kxcat" dump "$work/a/AC.DAT" >"$work/a.csv"
# B: other model numbers, other comments, the same layout.
sed 's/^GA-/GB-/; s/noise/NOISE/g; s/open/OPEN/g; s/regulated/REGULATED/g' "$work/a.csv" >"$work/b.csv"
cmp -s "$work/a.csv" "$work/b.csv" && { echo "editions A and B are the same"; exit 1; }
"$kxcat" build ac "$work/a.csv" "$work/d" >/dev/null
(
  while [ ! -e "$work/stop" ]; do
    "$kxcat" build ac "$work/a.csv" "$work/d" >/dev/null 2>>"$work/builds.err" || echo failed >>"$work/builds.err"
    "$kxcat" build ac "$work/b.csv" "$work/d" >/dev/null 2>>"$work/builds.err" || echo failed >>"$work/builds.err"
  done
) &
builder=$!
a=0 b=0
for ((i = 1; i <= 20; i++)); do
  status=0
  strace -f -o /dev/null -e trace=openat -e inject=openat:delay_exit=40000 \
    "$kxcat" dump "$work/d/AC.DAT" >"$work/out.csv" 2>"$work/out.err" || status=$?
  [ "$status" = 0 ] || { echo "read $i: exit $status: $(cat "$work/out.err")"; exit 1; }
  if cmp -s "$work/out.csv" "$work/a.csv"; then a=$((a + 1))
  elif cmp -s "$work/out.csv" "$work/b.csv"; then b=$((b + 1))
  else echo "read $i: neither edition A nor B (a mix)"; exit 1
  fi
done
touch "$work/stop"
wait "$builder"
builder=
[ ! -s "$work/builds.err" ] || { echo "builds failed: $(head -3 "$work/builds.err")"; exit 1; }
echo "20 reads during builds: $a of edition A, $b of edition B, no mix"
