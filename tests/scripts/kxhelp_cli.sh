#!/bin/bash
# kxhelp build / list / show on a small source; a source error names its line and writes nothing.
set -u
kxhelp="$KX_BIN/bin/kxhelp"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat > "$dir/ok.help" <<'SRC'
topic HELLO
size 7 3
at 2 3
colour 1F
frame double
text 2 2 "Grüß"
link NEXT
end
topic NEXT
size 3 1
anchored
text 1 1 "abc"
hotspot 1 1 3 A HELLO
end
SRC

for enc in --planar --paired; do
  "$kxhelp" build "$dir/ok.help" -o "$dir/ok.hlp" $enc || fail "build $enc"
  list=$("$kxhelp" list "$dir/ok.hlp") || fail "list $enc"
  echo "$list" | grep -q '^HELLO      7x3   at 2,3     link NEXT$' || fail "list line for HELLO: $list"
  echo "$list" | grep -q '^NEXT       3x1   anchored   1 hot spots: A=HELLO$' || fail "list line for NEXT: $list"
  show=$("$kxhelp" show "$dir/ok.hlp" hello) || fail "show $enc"
  expected=$'╔═════╗\n║Grüß ║\n╚═════╝'
  [ "$show" = "$expected" ] || fail "show $enc gave: $show"
done
"$kxhelp" show "$dir/ok.hlp" NOSUCH 2>/dev/null && fail "show of a missing topic succeeded"

printf 'topic BAD\nsize 4 1\nat 1 1\ntext 1 1 "too long"\nend\n' > "$dir/bad.help"
err=$("$kxhelp" build "$dir/bad.help" -o "$dir/bad.hlp" 2>&1) && fail "bad source compiled"
echo "$err" | grep -q "bad.help:4:" || fail "error without its line: $err"
[ ! -e "$dir/bad.hlp" ] || fail "a failed build wrote a file"

printf 'not a help file' > "$dir/junk.hlp"
"$kxhelp" list "$dir/junk.hlp" 2>/dev/null && fail "list of a non-help file succeeded"
# Inputs and outputs that are not files: a message naming the path, exit 1, nothing written.
# expect_error <what> <text the message must hold> <command...>
expect_error() {
  local what=$1 text=$2
  shift 2
  local err rc
  err=$(timeout 10 "$@" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 1 ] || fail "$what: exit status $rc (expected 1): $err"
  case "$err" in *"$text"*) ;; *) fail "$what: message '$err' lacks '$text'" ;; esac
}
mkdir "$dir/adir"
: > "$dir/empty.help"
printf '# only a comment\n\n' > "$dir/comments.help"
expect_error "list of a directory" "cannot read $dir/adir: Is a directory" "$kxhelp" list "$dir/adir"
expect_error "show of a directory" "cannot read $dir/adir: Is a directory" "$kxhelp" show "$dir/adir" HELLO
expect_error "list of a missing file" "cannot read $dir/gone.hlp: No such file" "$kxhelp" list "$dir/gone.hlp"
expect_error "list of an endless device" "cannot read /dev/zero" "$kxhelp" list /dev/zero
expect_error "list of a file whose reads fail" "cannot read /proc/self/mem: Input/output error" \
  "$kxhelp" list /proc/self/mem
expect_error "build from a directory" "cannot read $dir/adir: Is a directory" "$kxhelp" build "$dir/adir" -o "$dir/d.hlp"
expect_error "build from a missing file" "cannot read $dir/gone.help" "$kxhelp" build "$dir/gone.help" -o "$dir/d.hlp"
expect_error "build of an empty source" "$dir/empty.help defines no topic" "$kxhelp" build "$dir/empty.help" -o "$dir/d.hlp"
expect_error "build of a source without topics" "$dir/comments.help defines no topic" \
  "$kxhelp" build "$dir/ok.help" "$dir/comments.help" -o "$dir/d.hlp"
[ ! -e "$dir/d.hlp" ] || fail "a refused build wrote a file"
expect_error "build into a directory" "cannot write $dir/adir: Is a directory" "$kxhelp" build "$dir/ok.help" -o "$dir/adir"
expect_error "build into a missing directory" "cannot write $dir/none/x.hlp: No such file" \
  "$kxhelp" build "$dir/ok.help" -o "$dir/none/x.hlp"
[ -z "$(ls -A "$dir/adir")" ] || fail "a failed build left files beside its output: $(ls -A "$dir/adir")"
leftover=$(ls "$dir" | grep -v -x -e ok.help -e ok.hlp -e bad.help -e junk.hlp -e adir -e empty.help -e comments.help)
[ -z "$leftover" ] || fail "files left behind: $leftover"

# A listing that cannot be written out is a failure.
"$kxhelp" list "$dir/ok.hlp" >/dev/full 2>/dev/null && fail "list into a full device succeeded"

# Usage errors: exit 2 and one line on standard error, saying what is wrong and where the
# usage is; nothing on standard output, nothing written.
# expect_usage <what> <the message> <arguments...>
expect_usage() {
  local what=$1 text=$2
  shift 2
  local err out rc
  out=$(timeout 10 "$kxhelp" "$@" 2>"$dir/usage.err")
  rc=$?
  err=$(cat "$dir/usage.err")
  rm -f "$dir/usage.err"
  [ "$rc" = 2 ] || fail "$what: exit status $rc (expected 2): $err"
  [ "$err" = "kxhelp: $text; see kxhelp --help" ] || fail "$what: standard error is not the one line 'kxhelp: $text; see kxhelp --help': $err"
  [ -z "$out" ] || fail "$what: printed on standard output: $out"
}
expect_usage "-o twice" "-o given twice" build "$dir/ok.help" -o "$dir/u1.hlp" -o "$dir/u2.hlp"
expect_usage "two encodings" "the encoding (--paired or --planar) given twice" build "$dir/ok.help" --paired --planar -o "$dir/u1.hlp"
expect_usage "one encoding twice" "the encoding (--paired or --planar) given twice" build "$dir/ok.help" --planar -o "$dir/u1.hlp" --planar
expect_usage "no -o" "build needs -o FILE (the help file to write)" build "$dir/ok.help"
expect_usage "-o without a file" "-o needs a FILE" build "$dir/ok.help" -o
expect_usage "no source" "build needs at least one SOURCE" build -o "$dir/u1.hlp"
expect_usage "unknown option" "unknown option '--fast'" build "$dir/ok.help" --fast -o "$dir/u1.hlp"
expect_usage "a long unknown option" "unknown option '--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'" build "$dir/ok.help" \
  --aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa -o "$dir/u1.hlp"
expect_usage "no command" "no command (build, list or show)"
expect_usage "an unknown command" "unknown command 'compile' (build, list or show)" compile "$dir/ok.help"
expect_usage "list without a file" "list needs one FILE" list
expect_usage "list of two files" "list needs one FILE" list "$dir/ok.hlp" "$dir/ok.hlp"
expect_usage "show without a topic" "show needs a FILE and a TOPIC" show "$dir/ok.hlp"
expect_usage "show of two topics" "show needs a FILE and a TOPIC" show "$dir/ok.hlp" HELLO NEXT
[ ! -e "$dir/u1.hlp" ] && [ ! -e "$dir/u2.hlp" ] || fail "a usage error wrote a file"

# Running out of memory (a source larger than the memory it may have) is a message and exit
# status 3, not an abort. Not under AddressSanitizer, which cannot start with a memory limit.
if ! ldd "$kxhelp" 2>/dev/null | grep -q libasan; then
  truncate -s 400M "$dir/huge.help" || fail "cannot make a sparse file"
  err=$(ulimit -v 250000 && "$kxhelp" build "$dir/huge.help" -o "$dir/huge.hlp" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 3 ] || fail "build out of memory: exit status $rc (expected 3): $err"
  [ "$err" = "kxhelp: out of memory" ] || fail "build out of memory said: $err"
  [ ! -e "$dir/huge.hlp" ] || fail "build out of memory wrote a file"
  rm -f "$dir/huge.help"
fi

# The topic count agrees with its number.
printf 'topic ONE\nsize 1 1\nanchored\nend\n' > "$dir/one.help"
"$kxhelp" build "$dir/one.help" -o "$dir/one.hlp" || fail "build of one topic"
head=$("$kxhelp" list "$dir/one.hlp" | head -1)
[ "$head" = "encoding planar, 1 topic" ] || fail "list heading for one topic: $head"
head=$("$kxhelp" list "$dir/ok.hlp" | head -1)
[ "$head" = "encoding paired, 2 topics" ] || fail "list heading for two topics: $head"
rm -f "$dir/one.help" "$dir/one.hlp"

# --help prints the usage with the default encoding on standard output, exit 0.
out=$("$kxhelp" --help) || fail "kxhelp --help: exit status $?"
echo "$out" | grep -q "usage: kxhelp build" || fail "kxhelp --help without the usage: $out"
echo "$out" | grep -q -- "--planar unless --paired" || fail "kxhelp --help does not name the default encoding: $out"
"$kxhelp" build --help | grep -q "usage: kxhelp build" || fail "kxhelp build --help"
echo "$out" | grep -q "^3 an unexpected failure" || fail "kxhelp --help does not give exit status 3: $out"
echo ok
