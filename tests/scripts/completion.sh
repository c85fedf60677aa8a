#!/usr/bin/env bash
# The bash completion of kxfind and kxcat: commands, options (read from the built tools'
# --help), the values of --tech, --type, --list, --format and --sort (also after "="), folders for
# -C and files for kxcat's arguments (diff: two data files, then nothing). Each case: the words typed, then what must be offered.
set -u
bin="${KX_BIN:?KX_BIN must name the build directory}/bin"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "completion: FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cat1" "$work/cat2"
touch "$work/AC.csv" "$work/notes.txt" "$work/AC.DAT"

for f in kxfind kxcat; do
  bash -n "$src/packaging/completion/$f" || fail "$f: syntax"
done

# offered WORDS...: what the completion offers with the cursor after the last word
# (an empty last word: a new word), one per line, sorted.
offered() {
  bash -c '
    source "$1"; source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    fn=$(complete -p "${1##*/}" | sed -E "s/.*-F ([^ ]+) .*/\1/")
    $fn "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$src/packaging/completion/kxfind" "$src/packaging/completion/kxcat" "$@"
}

n=0
check() {
  local want=$1
  shift
  local got
  got=$(cd "$work" && offered "$@" | tr '\n' ' ' | sed 's/ $//')
  [[ $got == "$want" ]] || fail "'$*': offered <$got>, wanted <$want>"
  n=$((n + 1))
}

kxfind=$bin/kxfind
kxcat=$bin/kxcat
check "ac compare dc model models" "$kxfind" ""
check "compare" "$kxfind" "co"
# After a command, its own options only: ac takes no DC/DC filter nor --type, dc no AC/DC
# one, model every filter (with --type).
check "--tech" "$kxfind" ac "--t"
check "--type" "$kxfind" model X "--t"
check "--near-misses" "$kxfind" ac --tech S "--ne"
check "S Switcher" "$kxfind" ac --tech "S"
check "L Linear S Switcher" "$kxfind" ac --tech ""
check "ac dc" "$kxfind" model X --type ""
check "alternate" "$kxfind" ac --list "al"
check "csv" "$kxfind" ac --format = "c"
check "csv" "$kxfind" ac "--format=c"
check "json" "$kxfind" dc --format "j"
check "current" "$kxfind" ac --sort "cu"
check "current efficiency model size watts" "$kxfind" dc --sort ""
check "--max-size" "$kxfind" ac "--m"
check "--min-efficiency" "$kxfind" dc --input 24 "--m"
check "--max-size --min-efficiency" "$kxfind" model X "--m"
check "" "$kxfind" ac --tech S "--reg"
check "--regulated" "$kxfind" dc "--reg"
check "" "$kxfind" dc "--app"
check "--input" "$kxfind" -C cat1 dc "--in"
check "--format --help --type" "$kxfind" compare A B "--"
check "-C" "$kxfind" compare A B "-C"
check "--format --help --type" "$kxfind" models "--"
check "--all-outputs --approvals" "$kxfind" ac --tech S --out +5 "--a"
check "--all-outputs" "$kxfind" dc --out +5 "--a"
# Before the command, every option.
check "--max-size --min-efficiency" "$kxfind" "--m"
check "" "$kxfind" ac --watts ""
check "" "$kxfind" ac --headroom ""
# The value of a filter is no command: after it, the commands are still offered.
check "model models" "$kxfind" --watts 1- "mod"
check "cat1 cat2" "$kxfind" -C "ca"
check "dc" "$kxfind" -C cat1 "d"
check "--version" "$kxfind" "--vers"
check "build check diff dump gen reindex template" "$kxcat" ""
check "ac dc" "$kxcat" build ""
check "AC.csv cat1 cat2" "$kxcat" build ac ""
check "cat1 cat2" "$kxcat" build ac AC.csv ""
check "AC.DAT cat1 cat2" "$kxcat" dump ""
check "AC.DAT cat1 cat2" "$kxcat" reindex ""
check "ac dc" "$kxcat" template ""
check "AC.DAT cat1 cat2" "$kxcat" diff ""
check "AC.DAT cat1 cat2" "$kxcat" diff AC.DAT ""
check "AC.DAT cat1 cat2" "$kxcat" diff --format csv AC.DAT ""
check "AC.DAT cat1 cat2" "$kxcat" diff --format = csv ""
check "" "$kxcat" diff AC.DAT cat1/AC.DAT ""
check "--format" "$kxcat" diff "--f"
check "csv text" "$kxcat" diff --format ""
check "csv" "$kxcat" diff "--format=c"
check "text" "$kxcat" diff --format = "t"
check "--allow-empty" "$kxcat" build "--a"
check "--help --help-file" "$kxcat" "--h"
echo "completion: $n cases"
