#!/usr/bin/env bash
# The ctest names are readable and the same from build to build: no value printed by
# GoogleTest in them ("GetParam() = 128-byte object <30-3A ...>" shows bytes of pointers),
# no blanks, none longer than 120 characters.
set -euo pipefail
ctest=${KX_CTEST:-ctest}
list=$("$ctest" --test-dir "$KX_BIN" -N) || { echo "ctest -N failed:"; echo "$list"; exit 1; }
names=$(printf '%s\n' "$list" | sed -n 's/^ *Test  *#[0-9]*: //p')
[ -n "$names" ] || { echo "no test names in ctest -N:"; echo "$list"; exit 1; }
status=0
while IFS= read -r name; do
  case "$name" in
    *GetParam* | *-byte\ object*) echo "a parameter's value in the name: ${name:0:160}"; status=1; continue ;;
  esac
  case "$name" in
    *[[:space:]]*) echo "a blank in the name: ${name:0:160}"; status=1; continue ;;
  esac
  if [ "${#name}" -gt 120 ]; then echo "${#name} characters: ${name:0:160}"; status=1; fi
done <<<"$names"
[ "$status" -eq 0 ] && echo "test names: readable, none over 120 characters"
exit "$status"
