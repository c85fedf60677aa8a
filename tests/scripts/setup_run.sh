#!/usr/bin/env bash
# `bash setup.sh run` in a fresh clone of the last commit, in a terminal (tmux at 80 x 25):
# kx shows its first page, and build/bin then holds the six tools, the sample catalog and the
# help file, and no test or benchmark. Then the README's examples that follow it run there:
# each `$ ./kxfind ...` prints what the README shows under it, and the kxplay capture
# command shows the list the README shows. It tests what is committed (HEAD), not the
# working tree. A slow test (a build from scratch).
# Exit 0 pass, 1 fail, 77 skipped (no git checkout).
set -u
name=setup_run
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
command -v git >/dev/null 2>&1 || { echo "$name: skipped: git is not installed" >&2; exit 77; }
commit=$(git -c safe.directory="$src" -C "$src" rev-parse --verify HEAD 2>/dev/null) ||
  { echo "$name: skipped: $src is not a git checkout with a commit" >&2; exit 77; }
work=$(mktemp -d)
# shellcheck source=lib/tmux_kx.sh
source "$(dirname "$0")/lib/tmux_kx.sh"
trap 'stop_tmux; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

clone=$work/clone
git -c safe.directory="$src" -c advice.detachedHead=false clone -q --no-hardlinks "$src" "$clone" &&
  git -C "$clone" -c advice.detachedHead=false checkout -q --detach "$commit" ||
  fail "cannot clone $src at $commit"

# The build's output stays in the pane's history; kx then takes the screen over.
start=$(date +%s)
start_kx "$clone" "JOBS=${JOBS:-6} bash setup.sh run"
if ! wait_row 25 "Press any key to continue" 1200; then
  "${tm[@]}" capture-pane -p -t kx -S -40 >&2
  fail "bash setup.sh run never showed kx's first page"
fi
seconds=$(($(date +%s) - start))
stop_tmux

want=$(printf '%s\n' kx kxfind kxcat kxhelp kxplay kxkeys AC.DAT AC.MEM AC.K01 DC.DAT DC.MEM DC.K01 KX.HLP | sort)
got=$(ls -A "$clone/build/bin" | sort)
if [[ $got != "$want" ]]; then
  diff <(echo "$want") <(echo "$got") >&2
  fail "build/bin after bash setup.sh run is not the six tools and their data (< wanted, > built)"
fi

# Each "    $ ./kxfind ..." line of the README with the indented lines under it (up to the
# next line that is not indented or blank): the command and what it prints.
readme=$clone/README.md
examples=0
while IFS= read -r line; do
  command=${line#    $ }
  expected=$(awk -v first="$line" '
    found && /^(    |$)/ { print; next }
    found { exit }
    $0 == first { found = 1 }' "$readme" | sed -e 's/^    //')
  out=$(cd "$clone/build/bin" && bash -c "$command" 2>&1)
  status=$?
  [[ $status == 0 ]] || fail "README example '$command': exit status $status: $out"
  if [[ $out != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$out") >&2
    fail "README example '$command' printed other lines than the README shows (< README, > printed)"
  fi
  examples=$((examples + 1))
done < <(grep '^    \$ \./kxfind ' "$readme")
((examples >= 3)) || fail "only $examples kxfind examples found in the README"

# The capture command, as the README gives it (from the checkout), and the list it shows;
# its script ends with the selector still running, which kxplay reports with exit status 3.
capture=$(grep -m1 '^    cd build/bin && printf .* | ./kxplay$' "$readme") || fail "no kxplay capture command in the README"
out=$(cd "$clone" && bash -c "${capture#    }" 2>&1)
status=$?
[[ $status == 3 ]] || fail "README's capture command: exit status $status (3: the script ended first): $out"
for row in "AC/DC Models Found =   9" "QSD-25-512      00025     3A  0.83A                       √ √       14"; do
  grep -qF -- "$row" <<<"$out" || fail "README's capture command does not show '$row': $out"
done
echo "$name: first page $seconds s after bash setup.sh run started; $examples kxfind examples and the capture as in the README"
