#!/usr/bin/env bash
# kx in a real terminal made too small: tmux at 80 x 25 on a copy of the sample catalog in
# build/bin (a running kx holds the catalog it opens, and other tests run kx on that one).
# At the type question the window shrinks to 70 x 20: the "too small" message shows, and the
# keys typed meanwhile (d, Enter: DC and on) are dropped; made 80 x 25 again, the type
# question is back as it was, and Enter then chooses AC, the item the bar was on.
# Exit 0 pass, 1 fail.
set -u

name=kx_tmux_too_small
bin_dir="${KX_BIN:?KX_BIN must name the build directory}/bin"
work=$(mktemp -d)
# shellcheck source=lib/tmux_kx.sh
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

[[ -x "$bin_dir/kx" && -f "$bin_dir/AC.DAT" && -f "$bin_dir/KX.HLP" ]] ||
  fail "kx, the sample catalog or KX.HLP is not built in $bin_dir"
cp "$bin_dir"/{AC,DC}.{DAT,MEM,K01} "$bin_dir/KX.HLP" "$work/" || fail "cannot copy the catalog"

resize() { "${tm[@]}" resize-window -t kx -x "$1" -y "$2"; }

start_kx "$work" "'$bin_dir/kx'"
# The window keeps the size it is given, whatever client is attached.
"${tm[@]}" set -g window-size manual || fail "cannot set the window size manual"

step 25 "Press any key to continue" "the first page, catalog loaded"
step 2 "HOW THE SELECTOR WORKS" "the second page" Enter
step 15 "The questions begin" "the third page" Enter
step 15 "What is the Input Voltage type\\?" "the type question" Enter
before=$(screen)
resize 70 20
step 1 "Terminal too small" "the message at 70 x 20"
"${tm[@]}" send-keys -t kx d Enter
# Time for the keys to arrive; the message stays.
sleep 0.5
step 1 "Terminal too small" "the message after d and Enter"
resize 80 25
step 15 "What is the Input Voltage type\\?" "the type question again at 80 x 25"
if [[ "$(screen)" != "$before" ]]; then
  screen >&2
  fail "the screen is not as it was before the shrink (shown above)"
fi
step 15 "If you know the AC/DC Model Number," "Enter chooses AC: d was dropped" Enter
echo "$name: $n steps checked"
