#!/usr/bin/env bash
# The Debian package is reproducible: `bash setup.sh package` in two clones of the last
# commit, in two folders of different path lengths, writes the same bytes. Each release build
# prints no compiler warning, neither clone's folder is named in the package's files, and the
# package recommends bash-completion (which loads its completion files).
# It tests what is committed (HEAD), not the working tree (a checkout another user owns
# included: git is told to trust it). A slow test (two release builds).
# Exit 0 pass, 1 fail, 77 skipped (no git checkout, or a tool the package build needs is
# missing).
set -u
name=package_reproducible
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() {
  echo "$name: FAIL: $*" >&2
  exit 1
}
skip() {
  echo "$name: skipped: $*" >&2
  exit 77
}

for tool in git cmake cpack ninja dpkg-buildflags dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (bash setup.sh test installs it)"
done
commit=$(git -c safe.directory="$src" -C "$src" rev-parse --verify HEAD 2>/dev/null) || skip "$src is not a git checkout with a commit"
if [[ -n $(git -c safe.directory="$src" -C "$src" status --porcelain --untracked-files=no 2>/dev/null) ]]; then
  echo "$name: note: this tests the last commit, $commit; the changes not committed are not in it"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
clones=("$work/a" "$work/a-folder-of-a-longer-name/one/level/deeper/b")
debs=()
for dir in "${clones[@]}"; do
  mkdir -p "$(dirname "$dir")"
  git -c safe.directory="$src" -c advice.detachedHead=false clone -q --no-hardlinks "$src" "$dir" &&
    git -C "$dir" -c advice.detachedHead=false checkout -q --detach "$commit" ||
    fail "cannot clone $src at $commit into $dir"
  # The package's own time stamp rule applies: no SOURCE_DATE_EPOCH from outside.
  (cd "$dir" && env -u SOURCE_DATE_EPOCH JOBS="${JOBS:-6}" bash setup.sh package) >"$dir.log" 2>&1 ||
    { tail -40 "$dir.log" >&2; fail "bash setup.sh package in $dir"; }
  if grep -q ': warning: ' "$dir.log"; then
    grep ': warning: ' "$dir.log" | sort | uniq -c >&2
    fail "the release build in $dir printed compiler warnings"
  fi
  deb=$(ls "$dir"/dist/kx_*.deb 2>/dev/null)
  [[ -f $deb ]] || fail "no dist/kx_*.deb in $dir"
  debs+=("$deb")
done

# The same bytes, then no build folder inside the package's files (the programs above all).
for i in 0 1; do
  mkdir "$work/x$i"
  dpkg-deb -x "${debs[$i]}" "$work/x$i" || fail "dpkg-deb -x ${debs[$i]}"
done
if ! cmp "${debs[0]}" "${debs[1]}" >&2; then
  for i in 0 1; do
    echo "${debs[$i]}:" >&2
    ar tv "${debs[$i]}" >&2
  done
  diff <(dpkg-deb -c "${debs[0]}") <(dpkg-deb -c "${debs[1]}") | head -40 >&2
  diff -r -q "$work/x0" "$work/x1" >&2
  fail "two packages of commit $commit differ"
fi
for i in 0 1; do
  named=$(grep -rl -a -F -e "$work" "$work/x$i")
  [[ -z $named ]] || fail "files of the package name the folder they were built in: $named"
done
recommends=$(dpkg-deb -f "${debs[0]}" Recommends)
[[ $recommends == bash-completion ]] || fail "the package's Recommends is '$recommends', not bash-completion"
echo "$name: the packages of $commit from two folders are the same $(stat -c %s "${debs[0]}") bytes"
