#!/bin/bash
# A FIFO named KX.HLP, in the catalog directory or along PATH, is passed over as a missing
# help file at once: the selector starts and answers, kxhelp list/show refuse it (exit 1).
# Every run has a timeout, so that waiting on the FIFO fails the test instead of hanging it.
set -u
bin="$KX_BIN/bin"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$dir/cat" "$dir/p1" "$dir/p2" "$dir/p3"
cp "$bin"/AC.DAT "$bin"/AC.MEM "$bin"/AC.K01 "$bin"/DC.DAT "$bin"/DC.MEM "$bin"/DC.K01 "$dir/cat/" || fail "copying the catalogs"
cp "$bin/KX.HLP" "$dir/p3/KX.HLP"
mkfifo "$dir/cat/KX.HLP" "$dir/p1/kx.hlp" "$dir/p2/KX.HLP"
# The first help page, then the voltage question.
printf 'wait 200 snap:first Enter snap:second Enter Enter snap:question\n' > "$dir/keys"

# play <what> <PATH value> <script>: runs the selector over the catalogs; its output in $out.
play() {
  local what=$1
  out=$(timeout 20 env PATH="$2" "$bin/kxplay" -C "$dir/cat" "$3" 2>&1)
  local rc=$?
  # 3: the script ended with the selector still running, as it should here.
  [ "$rc" = 3 ] || fail "$what: kxplay exit status $rc (124: it waited on the FIFO): $out"
}

# FIFOs only, in the current directory and along PATH: no help.
play "FIFOs only" "$dir/p1:$dir/p2" "$dir/keys"
case "$out" in *"What is the Input Voltage type?"*) ;; *) fail "FIFOs only: the selector did not reach its first question: $out" ;; esac
[ "$(grep -c 'No help is available' <<<"$out")" -ge 2 ] || fail "FIFOs only: no 'No help is available': $out"
# A regular file further along PATH is the help file.
printf 'wait 200 snap:first\n' > "$dir/first.keys"
play "a help file past the FIFOs" "$dir/p1:$dir/p2:$dir/p3" "$dir/first.keys"
grep -q 'P O W E R   S Y S T E M S' <<<"$out" || fail "a help file past the FIFOs: its first page is not shown: $out"

# kxhelp refuses a help file that is not a regular file, at once.
for cmd in "list $dir/cat/KX.HLP" "show $dir/cat/KX.HLP INIT1"; do
  err=$(timeout 10 "$bin/kxhelp" $cmd 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 1 ] || fail "kxhelp $cmd: exit status $rc (124: it waited on the FIFO): $err"
  case "$err" in *"cannot read $dir/cat/KX.HLP: is not a regular file"*) ;; *) fail "kxhelp $cmd: '$err'" ;; esac
done
echo ok
