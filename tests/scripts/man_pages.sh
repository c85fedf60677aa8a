#!/usr/bin/env bash
# The manual pages: each renders with `man --warnings` without a warning; each tool's page
# holds every option and command word of its --help (so a page that falls behind its
# program shows here); kx-sources(5) names every column of the sample catalogs' CSV
# headers.
set -u
bin="${KX_BIN:?KX_BIN must name the build directory}/bin"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "man_pages: FAIL: $*" >&2; exit 1; }
command -v man >/dev/null 2>&1 || fail "man (man-db) is not installed"
command -v groff >/dev/null 2>&1 || fail "groff (groff-base) is not installed"

render() { LC_ALL=C MANWIDTH=1000 man -l "$1" 2>/dev/null | col -b; }

pages=("$src"/doc/man/*.[1-9])
[[ -e ${pages[0]} ]] || fail "no pages in $src/doc/man"
for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done

checked=0
for tool in kx kxfind kxcat kxhelp kxplay kxkeys; do
  page=$src/doc/man/$tool.1
  [[ -f $page ]] || fail "$tool has no page $page"
  text=$(render "$page")
  help=$("$bin/$tool" --help 2>&1)
  [[ -n $help ]] || fail "$tool --help printed nothing"
  # Options: -X and --word; commands: the word after the tool's name (and an optional
  # [-C DIR]) at the start of a usage line.
  words=$(grep -oE -- '(^|[^A-Za-z0-9_-])(-[A-Za-z]|--[a-z][a-z0-9-]*)' <<<"$help" | grep -oE -- '-[A-Za-z]$|--[a-z][a-z0-9-]*' |
    sort -u)
  words+=$'\n'$(sed -nE "s/^( +|usage: +)$tool (\[-C DIR\] )?([a-z][a-z-]*)( .*|$)/\3/p" <<<"$help" | sort -u)
  for w in $words; do
    grep -qw -- "$w" <<<"$text" || fail "$tool --help has '$w', its man page does not"
    checked=$((checked + 1))
  done
done
text=$(render "$src/doc/man/kx-sources.5")
for csv in "$src"/data/catalog/AC.csv "$src"/data/catalog/DC.csv; do
  for column in $(head -1 "$csv" | tr -d '\r' | tr ',' ' ' | sed -E 's/(POLARITY|VOLTS|RATING)[0-9]/\11/g'); do
    grep -qw -- "$column" <<<"$text" || fail "kx-sources(5) lacks the column $column of $(basename "$csv")"
  done
done
echo "man_pages: ${#pages[@]} pages render cleanly; $checked words of the tools' --help found in their pages"
