#!/usr/bin/env bash
# kx installed (cmake --install into a scratch prefix) and started by an ordinary user in a
# folder without a catalog, in tmux: the first page comes on the installed catalog without
# a stop screen, through a working copy in $XDG_DATA_HOME/kx, and the installed files are
# byte for byte what they were. A fatal error on the working copy writes its report beside
# it and kx says where on stderr; an installed catalog newer than the copy renews it.
set -u
name=installed_kx
: "${KX_BIN:?KX_BIN must name the build directory}"
work=$(mktemp -d /tmp/kxinst.XXXXXX)
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
chmod 755 "$work"

prefix=$work/prefix
install_into "$prefix"
home=$work/home
empty=$work/empty
mkdir -p "$home" "$empty"
chown -R 65534:65534 "$home" "$empty" 2>/dev/null || chmod 777 "$home" "$empty"
sums() { (cd "$prefix" && find . -type f -print0 | sort -z | xargs -0 sha256sum; find . -printf '%p %m %T@\n' | sort); }
before=$(sums)
kx_cmd="${as_user[*]} env -u KX_CATALOG -u XDG_DATA_HOME HOME=$home $prefix/bin/kx 2>'$work/err'"

# The first page, the exit question, Yes.
start_kx "$empty" "$kx_cmd"
expect_row 25 "Press any key to continue" "the first page on the installed catalog"
screen | grep -q "Program Stop" && fail "a stop screen on the installed catalog"
"${tm[@]}" send-keys -t kx Escape
expect_row 15 "Do you wish to exit\\?" "the exit question"
"${tm[@]}" send-keys -t kx Enter
[[ $(wait_status) == 0 ]] || fail "kx ended with status $(cat "$work/status")"
[[ -s $work/err ]] && fail "kx wrote on stderr: $(cat "$work/err")"
[[ "$(sums)" == "$before" ]] || fail "the installed files changed"
copy=$home/.local/share/kx
for f in AC.DAT AC.MEM AC.K01 DC.DAT DC.MEM DC.K01 KX.HLP; do
  cmp -s "$copy/$f" "$prefix/share/kx/$f" || fail "the working copy's $f is not the installed one"
done
[[ -z "$(ls -A "$empty")" ]] || fail "kx left files in the current directory: $(ls -A "$empty")"

# A damaged working copy: the halt, the report beside the copy, stderr names it.
head -c 40 "$copy/AC.DAT" >"$copy/AC.cut" && mv "$copy/AC.cut" "$copy/AC.DAT"
chown 65534:65534 "$copy/AC.DAT" 2>/dev/null
start_kx "$empty" "$kx_cmd"
expect_row 9 "Program Halt" "the halt on a damaged working copy"
"${tm[@]}" send-keys -t kx Enter
[[ $(wait_status) == 255 ]] || fail "kx on a damaged catalog ended with status $(cat "$work/status")"
grep -q "ERROR CODE:36" "$copy/TAVORIN.DMP" 2>/dev/null || fail "no report in $copy/TAVORIN.DMP"
[[ -e $empty/TAVORIN.DMP ]] && fail "the report went to the current directory"
grep -qx "kx: the error report was appended to $copy/TAVORIN.DMP" "$work/err" ||
  fail "stderr does not say where the report is: $(cat "$work/err")"
[[ "$(sums)" == "$before" ]] || fail "the installed files changed"

# An installed catalog newer than the copy renews it.
touch "$prefix/share/kx/AC.DAT"
before=$(sums)
start_kx "$empty" "$kx_cmd"
expect_row 25 "Press any key to continue" "the first page after the installed catalog changed"
"${tm[@]}" send-keys -t kx Escape
expect_row 15 "Do you wish to exit\\?" "the exit question"
"${tm[@]}" send-keys -t kx Enter
[[ $(wait_status) == 0 ]] || fail "kx ended with status $(cat "$work/status")"
cmp -s "$copy/AC.DAT" "$prefix/share/kx/AC.DAT" || fail "the working copy was not renewed"
[[ "$(sums)" == "$before" ]] || fail "the installed files changed"
echo "$name: passed"
