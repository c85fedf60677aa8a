#!/usr/bin/env bash
# kxcat check on a catalog its user may only read (an installed one, say) checks it all the
# same: a note tells what kx makes of such a folder, and the exit status is 0. Run as root,
# the check runs as an ordinary user, for whom the file modes hold.
set -euo pipefail
kxcat="$KX_BIN/bin/kxcat"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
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
chmod 555 "$work/ro"
chmod 444 "$work/ro"/AC.*
fail() { echo "$1"; echo "stdout: $(cat "$work/out")"; echo "stderr: $(cat "$work/err")"; exit 1; }
# check_read_only KXCAT DATA-FILE NOTE: exit status 0, a sound catalog, and the note.
check_read_only() {
  local status=0
  "${as_user[@]}" "$1" check "$2" >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 0 ]] || fail "$2: exit status $status, not 0"
  grep -qx "$2: [0-9]* records, 0 problems (1 note)" "$work/out" || fail "$2: not the summary of a sound catalog"
  [[ $(cat "$work/err") == "kxcat: note: $2: can be opened for reading only; kx started on this folder itself ($3"* ]] ||
    fail "$2: not the read-only note"
  [[ $(cat "$work/err") == *"$4" ]] || fail "$2: not the end of the note: $4"
}
check_read_only "$kxcat" "$work/ro/AC.DAT" "-C $work/ro, KX_CATALOG or from inside it) stops with FILE OPENED READ-ONLY" \
  "stops with FILE OPENED READ-ONLY"
# The installed catalog: without -C, kx reads it through a working copy.
cmake --install "$KX_BIN" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
chmod -R a+rX,a-w "$work/prefix/share/kx"
share=$work/prefix/share/kx
check_read_only "$work/prefix/bin/kxcat" "$share/AC.DAT" "-C $share, KX_CATALOG or from inside it)" \
  "stops with FILE OPENED READ-ONLY, while without -C it runs this installed catalog through your working copy"
echo "a read-only catalog, installed or not, is checked, with a note"
