# Helpers for the script tests that run kx in a real terminal: a tmux server of the test's
# own, a pane of 80 x 25, the screen read with capture-pane. Sourced; the caller sets
# `name` (for messages) and `work` (a scratch folder it removes itself).

if ! command -v tmux >/dev/null 2>&1; then
  echo "$name: tmux is not installed; install it to run this test" >&2
  exit 1
fi
tm=(tmux -L "kxtest-$name-$$" -f /dev/null)

fail() {
  echo "$name: FAIL: $*" >&2
  exit 1
}

# The command prefix that runs a program as an ordinary user: the tests run as root, and
# root may write a read-only file. Empty when not root.
as_user=()
if [[ $(id -u) == 0 ]]; then
  command -v setpriv >/dev/null 2>&1 || fail "setpriv (util-linux) is needed to run kx as an ordinary user"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  getent group nogroup >/dev/null || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

screen() { "${tm[@]}" capture-pane -p -t kx 2>/dev/null; }
row() { "${tm[@]}" capture-pane -p -t kx -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }

# start_kx DIR COMMAND: runs COMMAND (a shell command line) in DIR in a fresh pane; its
# exit status goes to $work/status.
start_kx() {
  "${tm[@]}" kill-server >/dev/null 2>&1
  rm -f "$work/status"
  "${tm[@]}" start-server \; set -g escape-time 0 \; set -g remain-on-exit on \; \
    new-session -d -s kx -x 80 -y 25 -c "$1" "TERM=xterm-256color $2; echo \$? > '$work/status'" ||
    fail "cannot start tmux"
}

# wait_row ROW REGEX [SECONDS]: until row ROW matches the extended regular expression.
wait_row() {
  local i limit=$((${3:-10} * 20))
  for ((i = 0; i < limit; i++)); do
    row "$1" | grep -Eq -- "$2" && return 0
    sleep 0.05
  done
  return 1
}

# expect_row ROW REGEX WHAT: fails with the screen when the row never matches.
expect_row() {
  wait_row "$1" "$2" 15 || { screen >&2; fail "$3: row $1 never matched /$2/"; }
}

# The exit status once kx has ended (fails when it does not end within 5 s).
wait_status() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $work/status ]] && { cat "$work/status"; return 0; }
    sleep 0.05
  done
  screen >&2
  fail "kx did not end"
}

n=0
# step <row> <regex> <what> [send-keys arguments...]: sends the keys, then waits for the row.
step() {
  local r=$1 re=$2 what=$3
  shift 3
  n=$((n + 1))
  if (($# > 0)); then "${tm[@]}" send-keys -t kx "$@"; fi
  expect_row "$r" "$re" "step $n ($what)"
}

# From the third introductory page: a search for a Switcher with + 5 and +12, the result
# list, a model's detail view, and back by Esc step by step to the exit question.
search_and_back_to_exit() {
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
}

stop_tmux() { "${tm[@]}" kill-server >/dev/null 2>&1; }

# Installs the build into PREFIX, readable by everyone.
install_into() {
  cmake --install "$KX_BIN" --prefix "$1" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install into $1"; }
  chmod -R a+rX "$1"
}
