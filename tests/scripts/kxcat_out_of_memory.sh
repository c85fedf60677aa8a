#!/usr/bin/env bash
# What no kxcat command handles ends the run with a message and exit status 3, never with an
# abort: here the memory check wants for a key file of 3 GB (sparse) beyond what the run may
# take. Not under a sanitizer, whose shadow memory a limit on the address space refuses.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
if grep -aq __asan_init "$kxcat"; then
  echo "kxcat is built with AddressSanitizer: no address-space limit can be set"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$kxcat" build ac "$KX_SRC/data/catalog/AC.csv" "$work" >/dev/null
truncate -s 3G "$work/AC.K01"
status=0
(ulimit -v 1000000 && exec "$kxcat" check "$work/AC.DAT") >"$work/out" 2>"$work/err" || status=$?
fail() { echo "$1"; echo "stderr: $(cat "$work/err")"; exit 1; }
[[ $status == 3 ]] || fail "exit status $status, not 3"
[[ $(cat "$work/err") == "kxcat: out of memory" ]] || fail "not the message"
echo "out of memory: a message and exit status 3"
