#!/bin/bash
# kxkeys outside a terminal: --help prints its usage (exit 0), anything else refuses to start.
set -u
kxkeys="$KX_BIN/bin/kxkeys"
fail() { echo "FAIL: $*"; exit 1; }

out=$(timeout 5 "$kxkeys" --help </dev/null) || fail "kxkeys --help: exit status $?"
echo "$out" | grep -q "^usage: kxkeys" || fail "kxkeys --help without the usage: $out"
echo "$out" | grep -q "Esc three times" || fail "kxkeys --help does not say how to end it: $out"
err=$(timeout 5 "$kxkeys" --bogus </dev/null 2>&1 >/dev/null)
[ $? = 2 ] || fail "kxkeys with an unknown argument: not a usage error"
echo "$err" | grep -q "^usage: kxkeys" || fail "kxkeys --bogus gives no usage: $err"
err=$(timeout 5 "$kxkeys" </dev/null 2>&1 >/dev/null)
[ $? = 1 ] || fail "kxkeys without a terminal: exit status not 1"
echo "$err" | grep -q "not a terminal" || fail "kxkeys without a terminal: $err"
echo ok
