#!/usr/bin/env bash
# The critical-error window in a real terminal: kx under tmux at 80 x 25 on a copy of the
# sample catalog, with the second read of AC.DAT failing with EIO (strace's fault
# injection). The window shows; R retries it and the search goes on to its result list and
# a detail view, and kx ends with 0 after the exit question. Run again, A ends kx with 71
# (CRITICAL ERROR ABORT), the terminal restored and stderr naming AC.DAT.
# Exit 0 pass, 1 fail.
set -u

name=kx_tmux_critical
bin_dir="${KX_BIN:?KX_BIN must name the build directory}/bin"
work=$(mktemp -d)
# shellcheck source=lib/tmux_kx.sh
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

command -v strace >/dev/null 2>&1 || fail "strace is not installed; install it to run this test"
[[ -x "$bin_dir/kx" && -f "$bin_dir/AC.DAT" && -f "$bin_dir/KX.HLP" ]] ||
  fail "kx, the sample catalog or KX.HLP is not built in $bin_dir"
mkdir "$work/cat" && cp "$bin_dir"/{AC,DC}.{DAT,MEM,K01} "$bin_dir/KX.HLP" "$work/cat/" ||
  fail "cannot copy the catalog"
cp "$work"/cat/* "$work/" || fail "cannot keep the catalog's bytes"

# kx with the second read of its AC.DAT failing with EIO (-P: only the calls on that file
# are traced, and counted for when=). LeakSanitizer cannot run under ptrace: a sanitized
# build runs without it here.
asan_options="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
start_failing_kx() {
  start_kx "$work/cat" "ASAN_OPTIONS='$asan_options' strace -qq -o /dev/null -P '$work/cat/AC.DAT' \
-e trace=pread64 -e inject=pread64:error=EIO:when=2 '$bin_dir/kx' 2>'$work/stderr'"
}

window_shows() {
  expect_row 9 "Error on disk [A-Z]: during read" "$1: the critical-error window"
  expect_row 10 "General failure" "$1: its type line"
  expect_row 11 "\\(R\\)etry  - After correcting error" "$1: Retry"
  expect_row 12 "\\(A\\)bort  - End this program!" "$1: Abort"
}

catalog_unchanged() {
  local f
  for f in AC.DAT AC.MEM AC.K01 DC.DAT DC.MEM DC.K01; do
    cmp -s "$work/$f" "$work/cat/$f" || fail "$1: $f changed"
  done
}

# Retry: the read is made again and succeeds; the search goes on.
start_failing_kx
window_shows "retry"
"${tm[@]}" send-keys -t kx r
step 25 "Press any key to continue" "the first page after Retry, catalog loaded"
step 2 "HOW THE SELECTOR WORKS" "the second page" Enter
search_and_back_to_exit
"${tm[@]}" send-keys -t kx y
status=$(wait_status)
[[ $status == 0 ]] || fail "after Retry kx ended with status $status"
catalog_unchanged "after Retry"

# Abort: kx ends at once with 71, the terminal given back, and says on stderr which file
# failed.
start_failing_kx
window_shows "abort"
"${tm[@]}" send-keys -t kx a
status=$(wait_status)
# Each check of the end is made, and each that fails said.
problems=()
[[ $status == 71 ]] || problems+=("Abort in the critical-error window ended kx with status $status, not 71")
if screen | grep -Eq "General failure|End this program"; then
  screen >&2
  problems+=("after Abort the terminal still shows the window")
fi
grep -q "AC.DAT" "$work/stderr" || problems+=("after Abort stderr does not name AC.DAT: '$(cat "$work/stderr")'")
catalog_unchanged "after Abort"
((${#problems[@]} == 0)) || fail "$(printf '%s; ' "${problems[@]}")"
echo "$name: passed"
