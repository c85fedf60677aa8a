#!/usr/bin/env bash
# kxcat check on a catalog its user may only read (an installed one, say) checks it all the
# same: a note tells what kx makes of such a folder, and the exit status is 0. Run as root,
# the check runs as an ordinary user, for whom the file modes hold.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
as_user=()
if [[ $(id -u) == 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if ! command -v setpriv >/dev/null 2>&1 || ! "${as_user[@]}" test -x "$kxcat" 2>/dev/null; then
    echo "running as root without a way to run kxcat as an ordinary user: covered by KxcatTest only"
    exit 0
  fi
fi
mkdir "$work/ro"
"$kxcat" build ac "$KX_SRC/data/catalog/AC.csv" "$work/ro" >/dev/null
chmod 755 "$work"
chmod 555 "$work/ro"
chmod 444 "$work/ro"/AC.*
status=0
"${as_user[@]}" "$kxcat" check "$work/ro/AC.DAT" >"$work/out" 2>"$work/err" || status=$?
fail() { echo "$1"; echo "stdout: $(cat "$work/out")"; echo "stderr: $(cat "$work/err")"; exit 1; }
[[ $status == 0 ]] || fail "exit status $status, not 0"
grep -qx "$work/ro/AC.DAT: [0-9]* records, 0 problems (1 note)" "$work/out" || fail "not the summary of a sound catalog"
grep -q "^kxcat: note: $work/ro/AC.DAT: can be opened for reading only; kx started on this folder itself (-C $work/ro, KX_CATALOG or from inside it) stops with FILE OPENED READ-ONLY$" "$work/err" ||
  fail "not the read-only note"
echo "a read-only catalog is checked, with a note"
