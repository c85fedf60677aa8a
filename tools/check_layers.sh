#!/usr/bin/env bash
# Checks that includes go down the layers: check_layers.sh [SOURCE_ROOT]
#
# A folder is a layer. platform/ includes only platform/; runtime/ also platform/;
# storage/ and help/ also runtime/ (but not each other); app/ any of these; search/, the
# search library the front ends answer with, any of these. tools/common/, what the tools
# share, may include platform/ only; each tool's folder (tools/kxfind/ ...) any layer and
# tools/common/, but no other tool's folder. A layer's tests (tests/platform/,
# tests/runtime/, ...) keep to the layers its code may include. tests/tools/, bench/,
# fuzz/ and the files directly in tools/ may include any layer and are not checked. An
# include is read by the first folder of its path ("runtime/text.h" is runtime/; under
# tools/, the first two: "tools/common/csv.h" is tools/common/); one without a folder is
# the including file's own. Every include that goes up or across is printed as FILE:LINE:
# and the script exits 1; a clean tree exits 0.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The layers each layer may include.
declare -A allowed=(
  [platform]="platform"
  [runtime]="platform runtime"
  [storage]="platform runtime storage"
  [help]="platform runtime help"
  [app]="platform runtime storage help app"
  [search]="platform runtime storage help app search"
  [tools/common]="platform tools/common"
)
layers=" platform runtime storage help app search "
dirs=(platform runtime storage help app search)
for tool in tools/*/; do
  tool=${tool%/}
  [ -d "$tool" ] || continue
  [ -n "${allowed[$tool]+set}" ] || allowed[$tool]="${allowed[search]} tools/common $tool"
  dirs+=("$tool")
done
dirs+=(tests/platform tests/runtime tests/storage tests/help tests/app tests/search)

status=0
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  layer=${dir#tests/}
  while IFS= read -r -d '' file; do
    # file:line:target for every include, with leading ./ and ../ taken off the target.
    while IFS=: read -r line target; do
      top=${target%%/*}
      [ "$top" = "$target" ] && continue   # no folder: the file's own
      if [ "$top" = tools ]; then
        rest=${target#tools/}
        [ "${rest%%/*}" = "$rest" ] && continue   # a file directly in tools/: not a layer
        top=tools/${rest%%/*}
      else
        case "$layers" in *" $top "*) ;; *) continue ;; esac   # not a layer (a system header)
      fi
      case " ${allowed[$layer]} " in
        *" $top "*) ;;
        *)
          echo "$file:$line: $dir/ must not include \"$target\" ($top/ is not below $layer/)"
          status=1
          ;;
      esac
    done < <(awk '
      match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]+[">]/) {
        t = substr($0, RSTART, RLENGTH)
        sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", t)
        sub(/[">]$/, "", t)
        while (t ~ /^\.\.?\//) sub(/^\.\.?\//, "", t)
        print FNR ":" t
      }' "$file")
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print0 | sort -z)
done
if [ "$status" -eq 0 ]; then echo "layers: every include goes down"; fi
exit "$status"
