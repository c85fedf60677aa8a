#!/bin/bash
# kxplay's command line and inputs: a repeated option or a second script is a usage error
# (one line, which points to kxplay --help);
# a long argument is quoted short; standard input is capped as a script file is; snapshots
# are written out as they are taken, so many of them need no more memory than a few.
set -u
bin=$(cd "$KX_BIN/bin" && pwd) || exit 1
kxplay="$bin/kxplay"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir "$dir/a" "$dir/b"

# usage_case EXPECTED_TEXT ARGS...: exit 2, the text on stderr, nothing on stdout.
usage_case() {
  local want=$1
  shift
  out=$(echo 'snap' | timeout 10 "$kxplay" "$@" 2>"$dir/err")
  rc=$?
  [ "$rc" = 2 ] || fail "kxplay $*: exit status $rc, want 2"
  [ -z "$out" ] || fail "kxplay $*: printed on stdout: $out"
  grep -qF -- "$want" "$dir/err" || fail "kxplay $*: stderr lacks '$want': $(cat "$dir/err")"
  [ "$(cat "$dir/err")" = "kxplay: $want; see kxplay --help" ] || fail "kxplay $*: not the one line: $(cat "$dir/err")"
}
usage_case "-C given twice" -C "$dir/a" -C "$dir/b"
usage_case "-C given twice" -C "$dir/a" -C "$dir/a" -
usage_case "a second script 'two' (one is played)" one two
usage_case "a second script '-' (one is played)" - -

# A 100 kB argument is quoted with 40 characters.
long=$(printf 'x%.0s' $(seq 100000))
echo snap | timeout 10 "$kxplay" "--$long" 2>"$dir/err" >/dev/null
[ $? = 2 ] || fail "kxplay --xxx...: not a usage error"
size=$(head -1 "$dir/err" | wc -c)
[ "$size" -lt 120 ] || fail "kxplay --xxx...: a message of $size bytes"
grep -q "unknown argument '--xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\.\.\.'" "$dir/err" ||
  fail "kxplay --xxx...: $(head -c 200 "$dir/err")"

# Standard input without end: refused once it passes 256 MiB.
err=$(yes Enter | timeout 60 "$kxplay" - 2>&1 >/dev/null)
rc=$?
[ "$rc" = 2 ] || fail "yes Enter | kxplay -: exit status $rc, want 2: $err"
[ "$err" = "kxplay: cannot read standard input: is larger than 268435456 bytes" ] ||
  fail "yes Enter | kxplay -: '$err'"

# 60,000 snapshots (about 900 MB if they were all kept) in a small resident set. A sanitizer
# build keeps memory of its own, so it is measured only without one.
if [ -x /usr/bin/time ] && ! ldd "$kxplay" 2>/dev/null | grep -q asan; then
  { echo 'Enter Enter Enter'; for i in $(seq 60000); do echo 'snap Up'; done; } >"$dir/many.keys"
  # On a copy of the catalog: other tests hold the one in build/bin at the same time.
  mkdir "$dir/cat" && cp "$bin"/{AC,DC}.{DAT,MEM,K01} "$bin/KX.HLP" "$dir/cat/" || fail "cannot copy the catalog"
  /usr/bin/time -f '%M' -o "$dir/rss" "$kxplay" -C "$dir/cat" "$dir/many.keys" >"$dir/out" 2>/dev/null
  [ "$(grep -c '^--- snap ' "$dir/out")" = 60000 ] || fail "60000 snapshots: $(grep -c '^--- snap ' "$dir/out") printed"
  rss=$(tail -1 "$dir/rss")
  [ "$rss" -lt 200000 ] || fail "60000 snapshots took $rss KB"
fi
echo ok
