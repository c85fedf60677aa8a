#!/usr/bin/env bash
# Where kx finds its catalog, in tmux as an ordinary user, with kx installed into a scratch
# prefix: a read-only catalog in the current directory still stops with "FILE OPENED
# READ-ONLY"; KX_CATALOG names a catalog folder as -C does (read-only included), and -C
# wins over it; a missing catalog says on stderr, once kx has ended, which files it looked
# for, where, and how to name a catalog; an incomplete one which files are missing and how
# to make them; Abort at a critical error ends kx with status 71 and names the file.
set -u
name=catalog_rules
: "${KX_BIN:?KX_BIN must name the build directory}"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d /tmp/kxrules.XXXXXX)
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
chmod 755 "$work"

prefix=$work/prefix
install_into "$prefix"
kx=$prefix/bin/kx
# The fixture catalog, whose first page says "Fixture page INIT1", read-only and writable.
fixture=$src/tests/e2e/fixture
for d in ro rw; do
  mkdir -p "$work/$d"
  "$prefix/bin/kxcat" build ac "$fixture/AC.csv" "$work/$d" >/dev/null || fail "kxcat build ac"
  "$prefix/bin/kxcat" build dc "$fixture/DC.csv" "$work/$d" >/dev/null || fail "kxcat build dc"
  "$prefix/bin/kxhelp" build "$fixture/kx.help" -o "$work/$d/KX.HLP" >/dev/null || fail "kxhelp build"
done
chmod 555 "$work/ro"
chmod 444 "$work/ro"/*
chmod 777 "$work/rw"
chmod 666 "$work/rw"/*
home=$work/home
empty=$work/empty
mkdir -p "$home" "$empty"
chmod 777 "$home" "$empty"
run() { echo "${as_user[*]} env -u KX_CATALOG HOME=$home $* 2>'$work/err'"; }

# quit_stop: Esc at the stop screen ends kx.
quit_stop() {
  "${tm[@]}" send-keys -t kx Escape
  [[ $(wait_status) == 0 ]] || fail "$1: kx ended with status $(cat "$work/status")"
}
# quit_first_page: Esc, Yes.
quit_first_page() {
  "${tm[@]}" send-keys -t kx Escape
  expect_row 15 "Do you wish to exit\\?" "$1: the exit question"
  "${tm[@]}" send-keys -t kx Enter
  [[ $(wait_status) == 0 ]] || fail "$1: kx ended with status $(cat "$work/status")"
  [[ -s $work/err ]] && fail "$1: kx wrote on stderr: $(cat "$work/err")"
}

# A read-only catalog in the current directory: the stop screen, as always.
start_kx "$work/ro" "$(run "$kx")"
expect_row 13 "'AC: FILE OPENED READ-ONLY'" "read-only catalog in the current directory"
quit_stop "read-only current directory"

# KX_CATALOG from a folder without a catalog, writable and read-only.
start_kx "$empty" "$(run KX_CATALOG="$work/rw" "$kx")"
expect_row 25 "Press any key to continue" "KX_CATALOG: the first page"
screen | grep -q "Fixture page INIT1" || { screen >&2; fail "KX_CATALOG: not the catalog it names"; }
quit_first_page "KX_CATALOG"
start_kx "$empty" "$(run KX_CATALOG="$work/ro" "$kx")"
expect_row 13 "'AC: FILE OPENED READ-ONLY'" "KX_CATALOG naming a read-only catalog"
quit_stop "KX_CATALOG read-only"

# -C wins over KX_CATALOG.
start_kx "$empty" "$(run KX_CATALOG="$work/ro" "$kx" -C "$work/rw")"
expect_row 25 "Press any key to continue" "-C over KX_CATALOG: the first page"
quit_first_page "-C over KX_CATALOG"

# A catalog in the current directory wins over the installed one.
start_kx "$work/rw" "$(run "$kx")"
expect_row 25 "Press any key to continue" "current directory: the first page"
screen | grep -q "Fixture page INIT1" || { screen >&2; fail "current directory: not its catalog"; }
quit_first_page "current directory"

# A missing catalog: the stop screen, then one line on stderr.
start_kx "$empty" "$(run "$kx" -C "$empty")"
expect_row 13 "'AC: FILE NOT FOUND'" "missing catalog: the stop screen"
quit_stop "missing catalog"
expected="kx: no catalog: AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01 not found in $empty (named with -C); name a catalog folder with -C DIR or KX_CATALOG=DIR"
[[ "$(cat "$work/err")" == "$expected" ]] || fail "missing catalog: stderr is <$(cat "$work/err")>, not <$expected>"

# No catalog anywhere (the program without an installed catalog beside it): continue
# past both stop screens to the halt; the line names the places looked in.
mkdir -p "$work/bare/bin"
cp "$kx" "$work/bare/bin/kx"
chmod -R a+rX "$work/bare"
start_kx "$empty" "$(run "$work/bare/bin/kx")"
expect_row 13 "'AC: FILE NOT FOUND'" "no catalog: the AC stop screen"
"${tm[@]}" send-keys -t kx Enter
expect_row 13 "'DC: FILE NOT FOUND'" "no catalog: the DC stop screen"
"${tm[@]}" send-keys -t kx Enter
expect_row 9 "Program Halt" "no catalog: the halt"
"${tm[@]}" send-keys -t kx Enter
[[ $(wait_status) == 255 ]] || fail "no catalog: kx ended with status $(cat "$work/status")"
grep -q "^kx: no catalog: AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01 not found in $empty (the current directory), and no installed catalog in $work/bare/share/kx, .*$work/bare/bin; name a catalog folder with -C DIR or KX_CATALOG=DIR\$" "$work/err" ||
  fail "no catalog: stderr is <$(cat "$work/err")>"
grep -qx "kx: the error report was appended to $empty/TAVORIN.DMP" "$work/err" ||
  fail "no catalog: stderr does not name the report: <$(cat "$work/err")>"
# No help file either: where it was looked for (the installed folders last).
grep -q "^kx: no help pages: KX.HLP was not found in $empty, the [0-9]* folders\? of PATH, $work/bare/share/kx, .*$work/bare/bin; the pages said \"No help is available\"\$" "$work/err" ||
  fail "no catalog: stderr does not say where the help file was looked for: <$(cat "$work/err")>"
[[ $(wc -l <"$work/err") == 3 ]] || fail "no catalog: not three lines on stderr: <$(cat "$work/err")>"

# A folder holding only the AC catalog (and no help file: the installed one is used): the
# DC stop screen, then which files are missing and how to make an empty DC catalog there.
mkdir -p "$work/aconly"
cp "$work/rw"/AC.* "$work/aconly/"
chmod 777 "$work/aconly"
chmod 666 "$work/aconly"/*
start_kx "$empty" "$(run "$kx" -C "$work/aconly")"
expect_row 13 "'DC: FILE NOT FOUND'" "AC catalog only: the stop screen"
quit_stop "AC catalog only"
expected="kx: incomplete catalog: DC.DAT, DC.MEM, DC.K01 not found in $work/aconly (named with -C)
kx: to make an empty DC catalog there: kxcat template dc > dc.csv, then kxcat build dc dc.csv $work/aconly --allow-empty"
[[ "$(cat "$work/err")" == "$expected" ]] || fail "AC catalog only: stderr is <$(cat "$work/err")>, not <$expected>"
# A key file whose reads fail with EIO (/proc/self/mem at offset 0): the critical-error
# window; Abort ends kx with status 71, and stderr says which file failed and how.
mkdir -p "$work/eio"
cp "$work/rw"/* "$work/eio/"
chmod 777 "$work/eio"
chmod 666 "$work/eio"/*
rm "$work/eio/AC.K01"
ln -s /proc/self/mem "$work/eio/AC.K01"
start_kx "$empty" "$(run "$kx" -C "$work/eio")"
expect_row 12 "\(A\)bort  - End this program!" "critical error: the window"
"${tm[@]}" send-keys -t kx a
[[ $(wait_status) == 71 ]] || fail "critical error: kx ended with status $(cat "$work/status")"
expected="kx: reading $work/eio/AC.K01 failed: General failure; the program was ended at Abort in the critical-error window (exit status 71)"
[[ "$(cat "$work/err")" == "$expected" ]] || fail "critical error: stderr is <$(cat "$work/err")>, not <$expected>"
echo "$name: passed"
