#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts exactly these files there: the six tools in
# bin/, the sample catalog and KX.HLP in share/kx/, a gzip -9n page for each tool in man1
# and kx-sources in man5, completion for kxfind and kxcat, and the docs in share/doc/kx/;
# the installed programs run from anywhere and find the installed catalog.
set -u
: "${KX_BIN:?KX_BIN must name the build directory}"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "install_tree: FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$KX_BIN" --prefix "$prefix" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "cmake --install"; }

expected=()
for t in kx kxfind kxcat kxhelp kxplay kxkeys; do
  expected+=("bin/$t" "share/man/man1/$t.1.gz")
done
for f in AC.DAT AC.MEM AC.K01 DC.DAT DC.MEM DC.K01 KX.HLP; do expected+=("share/kx/$f"); done
expected+=(share/man/man5/kx-sources.5.gz share/bash-completion/completions/kxfind
  share/bash-completion/completions/kxcat share/doc/kx/README.md share/doc/kx/copyright
  share/doc/kx/changelog.gz)
for f in "$src"/doc/*.md; do expected+=("share/doc/kx/doc/$(basename "$f")"); done
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
if [[ $got != "$want" ]]; then
  diff <(echo "$want") <(echo "$got") >&2
  fail "the installed files differ from the list (< wanted, > installed)"
fi

for t in kx kxfind kxcat kxhelp kxplay kxkeys; do
  [[ $(stat -c %a "$prefix/bin/$t") == 755 ]] || fail "bin/$t is not mode 755"
done
# Pages compressed without a name or a time stamp (gzip -9n), and the same text.
for gz in "$prefix"/share/man/man*/*.gz "$prefix"/share/doc/kx/changelog.gz; do
  gzip -t "$gz" || fail "$gz is not gzip"
  [[ $(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ') == 0000000000 ]] || fail "$gz carries a name or a time stamp"
done
for page in "$src"/doc/man/*.[1-9]; do
  n=$(basename "$page")
  gzip -dc "$prefix/share/man/man${n##*.}/$n.gz" | cmp -s - "$page" || fail "$n.gz is not $page"
done
for f in AC.DAT DC.DAT KX.HLP; do
  cmp -s "$prefix/share/kx/$f" "$KX_BIN/bin/$f" || fail "share/kx/$f is not the built one"
done

# The installed kxfind, from a folder without a catalog, reads the installed one.
mkdir "$work/elsewhere"
out=$(cd "$work/elsewhere" && env -u KX_CATALOG "$prefix/bin/kxfind" ac --tech S --out +5 --out +12 --limit 1 2>&1) ||
  fail "installed kxfind elsewhere: $out"
grep -q "^Exact match list: [1-9]" <<<"$out" || fail "installed kxfind elsewhere: $out"
[[ -z "$(ls -A "$work/elsewhere")" ]] || fail "kxfind left files behind"
echo "install_tree: ${#expected[@]} files, as listed"
