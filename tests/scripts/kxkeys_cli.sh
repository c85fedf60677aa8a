#!/bin/bash
# kxkeys outside a terminal: --help prints its usage (exit 0), anything else refuses to start;
# it takes no options, so a repeated --help is a usage error too: one line that points to
# kxkeys --help.
set -u
kxkeys="$KX_BIN/bin/kxkeys"
fail() { echo "FAIL: $*"; exit 1; }

out=$(timeout 5 "$kxkeys" --help </dev/null) || fail "kxkeys --help: exit status $?"
echo "$out" | grep -q "^usage: kxkeys" || fail "kxkeys --help without the usage: $out"
echo "$out" | grep -q "Esc three times" || fail "kxkeys --help does not say how to end it: $out"
err=$(timeout 5 "$kxkeys" --bogus </dev/null 2>&1 >/dev/null)
[ $? = 2 ] || fail "kxkeys with an unknown argument: not a usage error"
[ "$err" = "kxkeys: unknown argument '--bogus'; see kxkeys --help" ] || fail "kxkeys --bogus: $err"
for args in "--help --help" "-h -h" "--help -h"; do
  # shellcheck disable=SC2086
  out=$(timeout 5 "$kxkeys" $args </dev/null 2>"${TMPDIR:-/tmp}/kxkeys_err.$$")
  rc=$?
  err=$(cat "${TMPDIR:-/tmp}/kxkeys_err.$$")
  rm -f "${TMPDIR:-/tmp}/kxkeys_err.$$"
  [ $rc = 2 ] || fail "kxkeys $args: exit status $rc, want 2"
  [ -z "$out" ] || fail "kxkeys $args: printed the help: $out"
  [ "$err" = "kxkeys: ${args%% *} takes nothing else; see kxkeys --help" ] || fail "kxkeys $args: $err"
done
err=$(timeout 5 "$kxkeys" </dev/null 2>&1 >/dev/null)
[ $? = 1 ] || fail "kxkeys without a terminal: exit status not 1"
echo "$err" | grep -q "not a terminal" || fail "kxkeys without a terminal: $err"
echo ok
