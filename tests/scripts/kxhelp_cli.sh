#!/bin/bash
# kxhelp build / list / show on a small source; a source error names its line and writes nothing.
set -u
kxhelp="$KX_BIN/bin/kxhelp"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat > "$dir/ok.help" <<'SRC'
topic HELLO
size 7 3
at 2 3
colour 1F
frame double
text 2 2 "Grüß"
link NEXT
end
topic NEXT
size 3 1
anchored
text 1 1 "abc"
hotspot 1 1 3 A HELLO
end
SRC

for enc in --planar --paired; do
  "$kxhelp" build "$dir/ok.help" -o "$dir/ok.hlp" $enc || fail "build $enc"
  list=$("$kxhelp" list "$dir/ok.hlp") || fail "list $enc"
  echo "$list" | grep -q '^HELLO      7x3   at 2,3     link NEXT$' || fail "list line for HELLO: $list"
  echo "$list" | grep -q '^NEXT       3x1   anchored   1 hot spots: A=HELLO$' || fail "list line for NEXT: $list"
  show=$("$kxhelp" show "$dir/ok.hlp" hello) || fail "show $enc"
  expected=$'╔═════╗\n║Grüß ║\n╚═════╝'
  [ "$show" = "$expected" ] || fail "show $enc gave: $show"
done
"$kxhelp" show "$dir/ok.hlp" NOSUCH 2>/dev/null && fail "show of a missing topic succeeded"

printf 'topic BAD\nsize 4 1\nat 1 1\ntext 1 1 "too long"\nend\n' > "$dir/bad.help"
err=$("$kxhelp" build "$dir/bad.help" -o "$dir/bad.hlp" 2>&1) && fail "bad source compiled"
echo "$err" | grep -q "bad.help:4:" || fail "error without its line: $err"
[ ! -e "$dir/bad.hlp" ] || fail "a failed build wrote a file"

printf 'not a help file' > "$dir/junk.hlp"
"$kxhelp" list "$dir/junk.hlp" 2>/dev/null && fail "list of a non-help file succeeded"
echo ok
