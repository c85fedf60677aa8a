#!/usr/bin/env bash
# kx in a real terminal: tmux at 80 x 25 on a copy of the sample catalog in build/bin. Goes through the
# introductory pages and the questions of an AC/DC search to its result list and a detail
# view, back out again, and confirms the exit; reads the screen with capture-pane at each
# step and checks the exit status 0.
# Exit 0 pass, 1 fail.
set -u

bin_dir="${KX_BIN:?KX_BIN must name the build directory}/bin"
if ! command -v tmux >/dev/null 2>&1; then
  echo "kx_tmux: tmux is not installed; install it to run this test" >&2
  exit 1
fi
if [[ ! -x "$bin_dir/kx" || ! -f "$bin_dir/AC.DAT" || ! -f "$bin_dir/KX.HLP" ]]; then
  echo "kx_tmux: kx, the sample catalog or KX.HLP is not built in $bin_dir" >&2
  exit 1
fi

tm=(tmux -L "kxtest-$$" -f /dev/null)
work=$(mktemp -d)
cleanup() {
  "${tm[@]}" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
# A copy of its own: kx holds its catalog with writers locked out, and other tests run kx
# on the one in build/bin at the same time.
mkdir "$work/cat" && cp "$bin_dir"/{AC,DC}.{DAT,MEM,K01} "$bin_dir/KX.HLP" "$work/cat/" ||
  { echo "kx_tmux: cannot copy the catalog" >&2; exit 1; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

screen() { "${tm[@]}" capture-pane -p -t kx 2>/dev/null; }
row() { "${tm[@]}" capture-pane -p -t kx -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }

# Waits (at most $3 seconds, default 5) until row $1 matches the extended regular expression $2.
wait_row() {
  local i limit=$((${3:-5} * 20))
  for ((i = 0; i < limit; i++)); do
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
  if ! wait_row "$r" "$re" 15; then
    echo "kx_tmux: step $n ($what): row $r never matched /$re/; the screen:" >&2
    screen >&2
    exit 1
  fi
}

"${tm[@]}" start-server \; \
  set -g escape-time 0 \; \
  set -g remain-on-exit on \; \
  new-session -d -s kx -x 80 -y 25 -c "$work/cat" "TERM=xterm-256color '$bin_dir/kx'; echo \$? > '$work/status'" ||
  { echo "kx_tmux: cannot start tmux" >&2; exit 1; }

# The title pages follow each other by themselves; then the catalog loads.
step 25 "Press any key to continue" "the first page, catalog loaded"
step 2 "HOW THE SELECTOR WORKS" "the second page" Enter
step 25 "Press any key to continue" "the second page's prompt"
step 15 "The questions begin" "the third page" Enter
step 15 "What is the Input Voltage type\\?" "the type question" Enter
step 15 "If you know the AC/DC Model Number," "the model number" a
step 15 "What technology desired\\?" "the technology" Enter
step 15 "How many outputs\\?" "the count" s
step 12 "AC/DC Output Voltage 1 of 2" "the first output" 2
step 12 "AC/DC Output Voltage 2 of 2" "the second output" Enter
step 10 "AC/DC Models Found = +[1-9][0-9]*" "the result list for + 5 and +12" Down Enter
step 11 "^.{22}█" "the detail view" Enter
step 10 "AC/DC Models Found = +[1-9][0-9]*" "back at the result list" Escape
step 15 "How many outputs\\?  2" "back at the count after the list" Escape
step 15 "What technology desired\\?" "back to the technology" Escape
step 15 "If you know the AC/DC Model Number," "back to the model number" Escape
step 15 "What is the Input Voltage type\\?" "back to the type" Escape
step 25 "Press any key to continue" "back at the third page" Escape
step 15 "Do you wish to exit\\?" "the exit question" Escape
step 25 "Press any key to continue" "Esc in the exit question is No" Escape
step 15 "Do you wish to exit\\?" "the exit question again" Escape
"${tm[@]}" send-keys -t kx y

for ((i = 0; i < 100; i++)); do
  [[ -s "$work/status" ]] && break
  sleep 0.05
done
if [[ ! -s "$work/status" ]]; then
  echo "kx_tmux: kx did not end after the exit was confirmed; the screen:" >&2
  screen >&2
  exit 1
fi
if [[ "$(cat "$work/status")" != 0 ]]; then
  echo "kx_tmux: kx ended with status $(cat "$work/status")" >&2
  exit 1
fi
echo "kx_tmux: $n steps checked, exit status 0"
