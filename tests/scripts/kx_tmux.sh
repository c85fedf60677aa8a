#!/usr/bin/env bash
# kx in a real terminal: tmux at 80 x 25 on a copy of the sample catalog in build/bin. Goes through the
# introductory pages and the questions of an AC/DC search to its result list and a detail
# view, back out again, and confirms the exit; reads the screen with capture-pane at each
# step and checks the exit status 0.
# Exit 0 pass, 1 fail.
set -u

name=kx_tmux
bin_dir="${KX_BIN:?KX_BIN must name the build directory}/bin"
work=$(mktemp -d)
# shellcheck source=lib/tmux_kx.sh
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

[[ -x "$bin_dir/kx" && -f "$bin_dir/AC.DAT" && -f "$bin_dir/KX.HLP" ]] ||
  fail "kx, the sample catalog or KX.HLP is not built in $bin_dir"
# A copy of its own: kx holds its catalog with writers locked out, and other tests run kx
# on the one in build/bin at the same time.
mkdir "$work/cat" && cp "$bin_dir"/{AC,DC}.{DAT,MEM,K01} "$bin_dir/KX.HLP" "$work/cat/" ||
  fail "cannot copy the catalog"


start_kx "$work/cat" "'$bin_dir/kx'"

# The title pages follow each other by themselves; then the catalog loads.
step 25 "Press any key to continue" "the first page, catalog loaded"
step 2 "HOW THE SELECTOR WORKS" "the second page" Enter
step 25 "Press any key to continue" "the second page's prompt"
search_and_back_to_exit
step 25 "Press any key to continue" "Esc in the exit question is No" Escape
step 15 "Do you wish to exit\\?" "the exit question again" Escape
"${tm[@]}" send-keys -t kx y
status=$(wait_status)
[[ $status == 0 ]] || fail "kx ended with status $status"
echo "$name: $n steps checked, exit status 0"
