#!/bin/bash
# kx and kxplay on the command line: usage errors (exit 2, one line) before anything
# starts, kx outside a terminal (exit 1), kxplay's refusal of a bad script, its end of
# script (exit 3), its attribute rows, and a long scenario on the sample catalog.
set -u
bin="$KX_BIN/bin"
fail() { echo "FAIL: $*"; exit 1; }

out=$(timeout 5 "$bin/kx" --help </dev/null) || fail "kx --help: exit status $?"
for what in "^usage: kx" "AC.DAT" "KX.HLP" "PATH" "Esc"; do
  echo "$out" | grep -q -- "$what" || fail "kx --help does not mention $what"
done
timeout 5 "$bin/kx" --version </dev/null | grep -q "^kx " || fail "kx --version"
# A usage error is one line: what is wrong, and a pointer to kx --help.
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  err=$(timeout 5 "$bin/kx" $args </dev/null 2>&1 >/dev/null)
  [ $? = 2 ] || fail "kx $args: not a usage error"
  [ "$err" = "kx: $want; see kx --help" ] || fail "kx $args: <$err>"
done <<'EOF'
--bogus|unknown argument '--bogus'
-C|-C needs a directory
extra|unknown argument 'extra'
-C /tmp -C /tmp|-C given twice
--help extra|--help takes nothing else
EOF
err=$(timeout 5 "$bin/kx" </dev/null 2>&1 >/dev/null)
[ $? = 1 ] || fail "kx without a terminal: exit status not 1"
echo "$err" | grep -q "not a terminal" || fail "kx without a terminal: $err"

# kxplay on a copy of the sample catalog: it holds the catalog as kx does, with writers
# locked out, and other tests run kx on the one in build/bin at the same time.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin"/{AC,DC}.{DAT,MEM,K01} "$bin/KX.HLP" "$work/" || fail "cannot copy the catalog"
cd "$work" || fail "no $work"
err=$(printf 'Enter\n  Entr' | timeout 5 "$bin/kxplay" - 2>&1 >/dev/null)
[ $? = 2 ] || fail "kxplay with a bad script: exit status not 2"
echo "$err" | grep -q 'line 2, column 3: unknown key "Entr"' || fail "kxplay's script error: $err"
err=$(timeout 5 "$bin/kxplay" --bogus </dev/null 2>&1 >/dev/null)
[ $? = 2 ] || fail "kxplay --bogus: not a usage error"

out=$(printf 'wait 9000 snap Enter' | timeout 5 "$bin/kxplay" --attrs)  # past the title sequence
[ $? = 3 ] || fail "kxplay whose script ends: exit status not 3"
[ "$(echo "$out" | tail -2 | head -1)" = "beeps 0" ] || fail "kxplay: no beeps line before the end"
[ "$(echo "$out" | tail -1)" = "script ended" ] || fail "kxplay: no 'script ended'"
# Two blocks (the snapshot and the final screen), each 25 text and 25 attribute rows.
[ "$(echo "$out" | grep -c '^---$')" = 2 ] || fail "kxplay --attrs: not two blocks"
[ "$(echo "$out" | grep -cE '^[0-9A-F]{160}$')" = 50 ] || fail "kxplay --attrs: not 25 attribute rows a block"
echo "$out" | sed -n '2,26p' | grep -q "Press any key to continue" || fail "kxplay: the snapshot lacks the prompt"

# A few hundred keys: back and forth through the questions, then out.
script="Enter Enter Enter"
for i in $(seq 60); do script="$script \"a\" Enter \"s\" \"2\" Enter Enter Esc Esc Esc Esc"; done
script="$script Esc Esc \"y\""
# The timeout only catches a hang; speed is measured in bench/script_bench, not here.
out=$(echo "$script" | timeout 60 "$bin/kxplay")
code=$?
[ $code = 0 ] || fail "kxplay on the long scenario: exit status $code: $(echo "$out" | tail -3)"
[ "$(echo "$out" | tail -1)" = "exit 0" ] || fail "kxplay: no 'exit 0' at the end"
keys=$(echo "$script" | wc -w)
echo "ok: $keys keys"
