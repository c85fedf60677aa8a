#!/usr/bin/env bash
# One end-to-end scenario: builds the fixture catalog and help file (or the scenario's own
# AC.csv, DC.csv, kx.help) in a fresh directory, runs the scenario's `setup` there if it has
# one, plays its `keys` through kxplay (with the options in `args`) and compares what kxplay
# prints, and what `after` prints when run there afterwards, with `expected`.
#
#   run.sh [--update] SCENARIO_DIR      KX_BIN names the build directory
#
# --update (or KX_UPDATE=1) writes the output as the new `expected` instead of comparing.
# Exit 0 pass, 1 fail, 77 skipped (a scenario marked `needs-user` run as root without a way
# to drop to an ordinary user).
set -u

update=${KX_UPDATE:-0}
if [[ ${1:-} == --update ]]; then
  update=1
  shift
fi
dir=$(cd "${1:?usage: run.sh [--update] SCENARIO_DIR}" && pwd)
name=$(basename "$dir")
bin="${KX_BIN:?KX_BIN must name the build directory}/bin"
fixture=$(cd "$(dirname "$0")/fixture" && pwd)

# A work directory name of fixed length, written the same way in every output.
work=$(mktemp -d /tmp/kxe2e.XXXXXX)
out=$(mktemp)
trap 'rm -rf "$work" "$out"' EXIT

for kind in AC DC; do
  src=$fixture/$kind.csv
  [[ -f $dir/$kind.csv ]] && src=$dir/$kind.csv
  if ! "$bin/kxcat" build "${kind,,}" "$src" "$work" >/dev/null; then
    echo "e2e $name: cannot build the $kind catalog from $src" >&2
    exit 1
  fi
done
help=$fixture/kx.help
[[ -f $dir/kx.help ]] && help=$dir/kx.help
if ! "$bin/kxhelp" build "$help" -o "$work/KX.HLP" >/dev/null; then
  echo "e2e $name: cannot build the help file from $help" >&2
  exit 1
fi

# The program runs as an ordinary user when it can, so that file modes mean what they say
# (root may write a read-only file).
chmod -R a+rwX "$work"
as_user=()
if [[ $(id -u) == 0 ]]; then
  drop=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # The ordinary user must reach the program and the script (a checkout under /root may
  # not let it).
  if command -v setpriv >/dev/null 2>&1 && "${drop[@]}" test -x "$bin/kxplay" -a -r "$dir/keys" 2>/dev/null; then
    as_user=("${drop[@]}")
  elif [[ -f $dir/needs-user ]]; then
    echo "e2e $name: skipped: running as root without a way to run kxplay as an ordinary user" >&2
    exit 77
  fi
fi
if [[ -f $dir/setup ]] && ! (cd "$work" && bash "$dir/setup"); then
  echo "e2e $name: its setup failed" >&2
  exit 1
fi

args=()
[[ -f $dir/args ]] && read -r -a args <"$dir/args"
"${as_user[@]}" "$bin/kxplay" -C "$work" "${args[@]}" "$dir/keys" >"$out" 2>&1
sed -i "s|$work|/tmp/kxe2e.XXXXXX|g" "$out"
# What the scenario's `after` prints (run in the catalog directory) is compared too.
if [[ -f $dir/after ]]; then
  echo "--- after" >>"$out"
  (cd "$work" && bash "$dir/after") >>"$out" 2>&1
fi

if [[ $update == 1 ]]; then
  cp "$out" "$dir/expected"
  echo "e2e $name: expected written"
  exit 0
fi
if [[ ! -f $dir/expected ]]; then
  echo "e2e $name: no expected output; what kxplay printed:" >&2
  cat "$out" >&2
  exit 1
fi
# The screen that differs is shown whole: 26 lines of context cover a screen block.
if ! diff -U 26 --label expected --label actual "$dir/expected" "$out" >&2; then
  echo "e2e $name: the output differs from $dir/expected (- expected, + actual)" >&2
  exit 1
fi
echo "e2e $name: passed"
