#!/usr/bin/env bash
# The readers in a folder where a build was interrupted while it put AC's files in place
# (AC.DAT aside, the journal and the new files under their temporary names): kxfind and
# kx say that it is an interrupted build and what to do, instead of a catalog not there;
# nothing in the folder changes. kx keeps its stop screen and says it on stderr once the
# terminal is restored.
set -u
name=interrupted_build_readers
: "${KX_BIN:?KX_BIN must name the build directory}"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d /tmp/kxinterrupted.XXXXXX)
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
chmod 755 "$work"
kxcat=$KX_BIN/bin/kxcat
kxfind=$KX_BIN/bin/kxfind
fixture=$src/tests/e2e/fixture
c=$work/c
mkdir -p "$c" "$work/new"
"$kxcat" build ac "$fixture/AC.csv" "$c" >/dev/null || fail "kxcat build ac"
"$kxcat" build dc "$fixture/DC.csv" "$c" >/dev/null || fail "kxcat build dc"
"$kxcat" build ac "$fixture/AC.csv" "$work/new" >/dev/null || fail "kxcat build ac (new)"
model=$("$kxcat" dump "$c/AC.DAT" | sed -n '2s/,.*//p')
[[ -n $model ]] || fail "no model in the fixture"
# As a build killed after it set the old data file aside leaves the folder (its lock file too,
# which nobody holds).
mv "$c/AC.DAT" "$c/.AC.DAT.old"
for ext in DAT MEM K01; do cp "$work/new/AC.$ext" "$c/.AC.$ext.tmp"; done
printf 'kxcat build: the new catalog is complete\n' >"$c/.AC.journal"
printf 'pid 1: kxcat build ac AC.csv\n' >"$c/.AC.lock"
chmod -R a+rwX "$c"
before=$(cd "$c" && ls -A | sort | tr '\n' ' ')
expected="an interrupted build of AC.DAT: run kxcat build again (or kxcat check $c/AC.DAT)"

set -f
for args in "model $model" "models *" "ac --tech S --out 5"; do
  out=$("$kxfind" -C "$c" $args 2>&1)
  status=$?
  [[ $status == 3 ]] || fail "kxfind $args: status $status, not 3: $out"
  [[ $out == "kxfind: $expected" ]] || fail "kxfind $args: <$out>, not <kxfind: $expected>"
done
set +f

start_kx "$c" "$(echo "${as_user[*]} env -u KX_CATALOG HOME=$work $KX_BIN/bin/kx -C $c 2>'$work/err'")"
expect_row 13 "'AC: FILE NOT FOUND'" "the stop screen"
"${tm[@]}" send-keys -t kx Escape
wait_status >/dev/null
[[ "$(cat "$work/err")" == "kx: $expected" ]] || fail "kx: stderr is <$(cat "$work/err")>, not <kx: $expected>"

[[ "$(cd "$c" && ls -A | sort | tr '\n' ' ')" == "$before" ]] || fail "a reader changed the folder: $(ls -A "$c")"
"$kxcat" build ac "$fixture/AC.csv" "$c" >/dev/null 2>&1 || fail "the next build"
"$kxfind" -C "$c" model "$model" >/dev/null || fail "kxfind after the next build"
echo "$name: passed"
