#!/usr/bin/env bash
# kxkeys in a real terminal: tmux at 80 x 25. Sends keys with send-keys and checks the
# code kxkeys shows for each on its newest line (row 25). Exit 0 pass, 1 fail.
set -u

bin="${KX_BIN:?KX_BIN must name the build directory}/bin/kxkeys"
if ! command -v tmux >/dev/null 2>&1; then
  echo "kxkeys_tmux: tmux is not installed; install it to run this test" >&2
  exit 1
fi
if [[ ! -x "$bin" ]]; then
  echo "kxkeys_tmux: $bin not built" >&2
  exit 1
fi

tm=(tmux -L "kxtest-$$" -f /dev/null)
socket="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/kxtest-$$"
work=$(mktemp -d)
cleanup() {
  "${tm[@]}" kill-server >/dev/null 2>&1
  rm -f "$socket"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The screen row (1-25) as text, of the session in $session.
session=kx
row() { "${tm[@]}" capture-pane -p -t "$session" -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }

# The terminal modes tmux sees in the pane: alternate screen, cursor shown, keypad mode.
modes() { "${tm[@]}" display-message -p -t "$session" '#{alternate_on} #{cursor_flag} #{keypad_flag}'; }

# Waits (at most about 5 s) until modes() gives $1.
wait_modes() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ "$(modes)" == "$1" ]] && return 0
    sleep 0.05
  done
  return 1
}

# The process id of kxkeys, the child of the pane's shell.
kxkeys_pid() {
  local shell_pid
  shell_pid=$("${tm[@]}" display-message -p -t "$session" '#{pane_pid}')
  ps -o pid= --ppid "$shell_pid" | tr -d ' '
}

# Waits until process $1 is in state $2 (T stopped, S sleeping ...).
wait_state() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == "$2"* ]] && return 0
    sleep 0.05
  done
  return 1
}

# Waits (at most about 5 s) until row $1 matches the extended regular expression $2.
wait_row() {
  local i
  for ((i = 0; i < 100; i++)); do
    if row "$1" | grep -Eq -- "$2"; then return 0; fi
    sleep 0.05
  done
  return 1
}

"${tm[@]}" start-server \; \
  set -g escape-time 0 \; \
  set -s extended-keys on \; \
  set -g remain-on-exit on \; \
  new-session -d -s kx -x 80 -y 25 "'$bin'; echo \$? > '$work/status'" || { echo "kxkeys_tmux: cannot start tmux" >&2; exit 1; }

if ! wait_row 1 "kxkeys - key tester"; then
  echo "kxkeys_tmux: kxkeys did not draw its title" >&2
  row 1 >&2
  exit 1
fi

n=0
# check <expected code> <expected name> <send-keys arguments...>
check() {
  local code=$1 name=$2
  shift 2
  n=$((n + 1))
  "${tm[@]}" send-keys -t "$session" "$@"
  if ! wait_row 25 "^ *$n  +"; then
    fail "key $* (expected $code $name): no line $n; row 25: '$(row 25)'"
    return
  fi
  local line
  line=$(row 25)
  if ! grep -Eq -- "^ *$n +$code +$name( |\$)" <<<"$line"; then
    fail "key $*: expected $code $name, got '$line'"
  fi
}

check 262 Up Up
check 269 Down Down
check 265 Left Left
check 266 Right Right
check 261 Home Home
check 268 End End
check 263 PgUp PPage
check 270 PgDn NPage
check 271 Ins IC
check 272 Del DC
check 257 Enter Enter
check 258 Backspace BSpace
check 259 Tab Tab
check 276 Shift\\+Tab BTab
check 2049 F1 F1
check 2050 F2 F2
check 2051 F3 F3
check 2052 F4 F4
check 2053 F5 F5
check 2054 F6 F6
check 2055 F7 F7
check 2056 F8 F8
check 2057 F9 F9
check 2058 F10 F10
check 2059 F11 F11
check 2060 F12 F12
check 2061 Shift\\+F1 S-F1
check 279 Ctrl\\+Left C-Left
check 280 Ctrl\\+Right C-Right
check 277 Ctrl\\+Home C-Home
check 278 Ctrl\\+End C-End
check 284 Ctrl\\+PgUp C-PPage
check 288 Ctrl\\+PgDn C-NPage
check 17 Ctrl\\+Q C-q
check 1 Ctrl\\+A C-a
check 28 'Ctrl\+\\' 'C-\'
check 289 Grey\\+ KP+
check 290 Grey- KP-
check 291 Grey\\* KP*
check 274 Ctrl\\+Enter C-Enter
check 273 Ctrl\\+Esc C-Escape
check 97 "'a'" a
check 65 "'A'" A
check 43 "'\\+'" +
check 130 "char 130" -l é
check 241 "char 241" -l ±
check - "Ctrl\\+C" C-c
check 256 Esc Escape
check 1089 Alt\\+A M-a

check 256 Esc Escape
check 256 Esc Escape

# The third Esc in a row ends the program, with exit status 0.
"${tm[@]}" send-keys -t kx Escape
# The wrapper shell writes kxkeys's exit status when it ends.
for ((i = 0; i < 100; i++)); do
  [[ -s "$work/status" ]] && break
  sleep 0.05
done
if [[ ! -s "$work/status" ]]; then
  fail "kxkeys did not end after three Esc; row 25: '$(row 25)'"
elif [[ "$(cat "$work/status")" != 0 ]]; then
  fail "kxkeys ended with status $(cat "$work/status")"
fi

# Ctrl+Z and fg in an interactive shell: stopped, the terminal is the shell's again;
# brought back, kxkeys takes it again, and the next key comes with its own bytes only.
session=jobs
"${tm[@]}" new-session -d -s "$session" -x 80 -y 25 "PS1='$ ' bash --norc --noprofile -i"
"${tm[@]}" send-keys -t "$session" "'$bin'" Enter
if ! wait_row 1 "kxkeys - key tester"; then
  fail "kxkeys did not start in an interactive shell"
else
  pid=$(kxkeys_pid)
  "${tm[@]}" send-keys -t "$session" C-z
  wait_state "$pid" T || fail "Ctrl+Z did not stop kxkeys (state '$(ps -o stat= -p "$pid")')"
  wait_modes "0 1 0" || fail "stopped by Ctrl+Z, the terminal is left in the program's modes: $(modes)"
  "${tm[@]}" send-keys -t "$session" fg Enter
  wait_modes "1 0 1" || fail "after fg, kxkeys did not take the terminal again: $(modes)"
  keys_checked=$n
  n=0
  check 98 "'b'" b
  [[ "$(row 25)" =~ \ 62\ *$ && ! "$(row 25)" =~ 1a ]] ||
    fail "the key after fg shows other bytes than its own: '$(row 25)'"
fi

# Every signal whose default action ends the program puts the terminal back first, and
# the program then ends by that signal. The pane's shell stays, so that its modes are seen.
# A sanitizer build's own fault handlers would end the program their way: they are off.
no_fault_handlers=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0
for sig in USR1 USR2 TERM HUP QUIT PIPE ALRM VTALRM PROF XCPU XFSZ SEGV BUS FPE ILL ABRT TRAP SYS IO RTMIN; do
  session=sig$sig
  rm -f "$work/status"
  "${tm[@]}" new-session -d -s "$session" -x 80 -y 25 "ulimit -c 0; ASAN_OPTIONS=$no_fault_handlers '$bin'; echo \$? > '$work/status'; sleep 60"
  if ! wait_row 1 "kxkeys - key tester" || ! wait_modes "1 0 1"; then
    fail "SIG$sig: kxkeys did not start: $(modes)"
    continue
  fi
  kill -s "$sig" "$(kxkeys_pid)"
  for ((i = 0; i < 100; i++)); do
    [[ -s "$work/status" ]] && break
    sleep 0.05
  done
  expected=$((128 + $(kill -l "$sig")))
  [[ "$(cat "$work/status" 2>/dev/null)" == "$expected" ]] ||
    fail "SIG$sig: exit status '$(cat "$work/status" 2>/dev/null)', expected $expected"
  wait_modes "0 1 0" || fail "SIG$sig: the terminal is left in the program's modes (alternate cursor keypad: $(modes))"
  "${tm[@]}" kill-session -t "$session"
done

if ((failures > 0)); then
  echo "kxkeys_tmux: $failures failure(s)" >&2
  exit 1
fi
echo "kxkeys_tmux: ${keys_checked:-$n} keys checked, Ctrl+Z and fg, and the ending signals"
exit 0
