#!/bin/bash
# A FIFO named KX.HLP, in the catalog directory or along PATH, is passed over as a missing
# help file at once: the selector starts and answers, kxhelp list/show refuse it (exit 1).
# After PATH the installed help file is looked for (in a build tree the one beside the
# program); with none there either, the pages say "No help is available" and, once the
# program has ended, stderr says where the help file was looked for.
# Every run has a timeout, so that waiting on the FIFO fails the test instead of hanging it.
set -u
bin="$KX_BIN/bin"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$dir/cat" "$dir/p1" "$dir/p2" "$dir/p3"
cp "$bin"/AC.DAT "$bin"/AC.MEM "$bin"/AC.K01 "$bin"/DC.DAT "$bin"/DC.MEM "$bin"/DC.K01 "$dir/cat/" || fail "copying the catalogs"
"$bin/kxhelp" build "$(dirname "$0")/../e2e/fixture/kx.help" -o "$dir/p3/KX.HLP" >/dev/null || fail "kxhelp build"
# A program without a help file installed beside it.
mkdir -p "$dir/bare/bin"
cp "$bin/kxplay" "$dir/bare/bin/"
mkfifo "$dir/cat/KX.HLP" "$dir/p1/kx.hlp" "$dir/p2/KX.HLP"
# The first help page, then the voltage question.
printf 'wait 200 snap:first Enter snap:second Enter Enter snap:question\n' > "$dir/keys"

# play <what> <PATH value> <script> [kxplay]: runs the selector over the catalogs; its
# output in $out, its standard error in $err.
play() {
  local what=$1
  out=$(timeout 20 env PATH="$2" "${4:-$bin/kxplay}" -C "$dir/cat" "$3" 2>"$dir/err")
  local rc=$?
  err=$(cat "$dir/err")
  # 3: the script ended with the selector still running, as it should here.
  [ "$rc" = 3 ] || fail "$what: kxplay exit status $rc (124: it waited on the FIFO): $out"
}

# FIFOs only, in the current directory and along PATH, and none installed: no help.
play "FIFOs only" "$dir/p1:$dir/p2" "$dir/keys" "$dir/bare/bin/kxplay"
case "$out" in *"What is the Input Voltage type?"*) ;; *) fail "FIFOs only: the selector did not reach its first question: $out" ;; esac
[ "$(grep -c 'No help is available' <<<"$out")" -ge 2 ] || fail "FIFOs only: no 'No help is available': $out"
want="kxplay: no help pages: KX.HLP was not found in $dir/cat, the 2 folders of PATH, $dir/bare/share/kx, "
[[ $err == "$want"*", $dir/bare/bin; the pages said \"No help is available\"" ]] ||
  fail "FIFOs only: stderr is <$err>, not <$want...>"
[ "$(wc -l <"$dir/err")" = 1 ] || fail "FIFOs only: not one line on stderr: $err"
# A regular file further along PATH is the help file, before the installed one.
printf 'wait 200 snap:first\n' > "$dir/first.keys"
play "a help file past the FIFOs" "$dir/p1:$dir/p2:$dir/p3" "$dir/first.keys"
grep -q 'Fixture page INIT1' <<<"$out" || fail "a help file past the FIFOs: its first page is not shown: $out"
[ -z "$err" ] || fail "a help file past the FIFOs: stderr <$err>"
# None along PATH: the installed one (beside the program in a build tree).
play "the installed help file" "$dir/p1:$dir/p2" "$dir/first.keys"
grep -q 'P O W E R   S Y S T E M S' <<<"$out" || fail "the installed help file: its first page is not shown: $out"
[ -z "$err" ] || fail "the installed help file: stderr <$err>"

# kxhelp refuses a help file that is not a regular file, at once.
for cmd in "list $dir/cat/KX.HLP" "show $dir/cat/KX.HLP INIT1"; do
  err=$(timeout 10 "$bin/kxhelp" $cmd 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 1 ] || fail "kxhelp $cmd: exit status $rc (124: it waited on the FIFO): $err"
  case "$err" in *"cannot read $dir/cat/KX.HLP: is not a regular file"*) ;; *) fail "kxhelp $cmd: '$err'" ;; esac
done
echo ok
