#!/bin/bash
# kxplay given a script path that is no readable file: a message naming it, no crash.
set -u
kxplay="$KX_BIN/bin/kxplay"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for path in "$dir" "$dir/gone.keys" /dev/zero; do
  err=$(timeout 10 "$kxplay" "$path" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 2 ] || fail "kxplay $path: exit status $rc: $err"
  case "$err" in "kxplay: cannot read $path: "*) ;; *) fail "kxplay $path: '$err'" ;; esac
done
echo ok
