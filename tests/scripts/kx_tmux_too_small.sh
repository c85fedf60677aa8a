#!/usr/bin/env bash
# kx in a real terminal made too small: tmux at 80 x 25 on a copy of the sample catalog in
# build/bin (a running kx holds the catalog it opens, and other tests run kx on that one).
# At the type question the window shrinks to 70 x 20: the "too small" message shows, and the
# keys typed meanwhile (d, Enter: DC and on) are dropped; made 80 x 25 again, the type
# question is back as it was, and Enter then chooses AC, the item the bar was on.
# Exit 0 pass, 1 fail.
set -u

bin_dir="${KX_BIN:?KX_BIN must name the build directory}/bin"
if ! command -v tmux >/dev/null 2>&1; then
  echo "kx_tmux_too_small: tmux is not installed; install it to run this test" >&2
  exit 1
fi
if [[ ! -x "$bin_dir/kx" || ! -f "$bin_dir/AC.DAT" || ! -f "$bin_dir/KX.HLP" ]]; then
  echo "kx_tmux_too_small: kx, the sample catalog or KX.HLP is not built in $bin_dir" >&2
  exit 1
fi

tm=(tmux -L "kxsmall-$$" -f /dev/null)
work=$(mktemp -d)
cleanup() {
  "${tm[@]}" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cp "$bin_dir"/{AC,DC}.{DAT,MEM,K01} "$bin_dir/KX.HLP" "$work/" || { echo "kx_tmux_too_small: cannot copy the catalog" >&2; exit 1; }

screen() { "${tm[@]}" capture-pane -p -t kx 2>/dev/null; }
row() { "${tm[@]}" capture-pane -p -t kx -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }

# Waits (at most 15 seconds) until row $1 matches the extended regular expression $2.
wait_row() {
  local i
  for ((i = 0; i < 300; i++)); do
    if row "$1" | grep -Eq -- "$2"; then return 0; fi
    sleep 0.05
  done
  return 1
}

n=0
# step <row> <regex> <what> [send-keys arguments...]: sends the keys, then waits for the row.
step() {
  local r=$1 re=$2 what=$3
  shift 3
  n=$((n + 1))
  if (($# > 0)); then "${tm[@]}" send-keys -t kx "$@"; fi
  if ! wait_row "$r" "$re"; then
    echo "kx_tmux_too_small: step $n ($what): row $r never matched /$re/; the screen:" >&2
    screen >&2
    exit 1
  fi
}
resize() { "${tm[@]}" resize-window -t kx -x "$1" -y "$2"; }

"${tm[@]}" start-server \; \
  set -g escape-time 0 \; \
  new-session -d -s kx -x 80 -y 25 -c "$work" "TERM=xterm-256color '$bin_dir/kx'" \; \
  set -g window-size manual ||
  { echo "kx_tmux_too_small: cannot start tmux" >&2; exit 1; }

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
  echo "kx_tmux_too_small: the screen is not as it was before the shrink; now:" >&2
  screen >&2
  exit 1
fi
step 15 "If you know the AC/DC Model Number," "Enter chooses AC: d was dropped" Enter
echo "kx_tmux_too_small: $n steps checked"
