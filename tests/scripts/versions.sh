#!/usr/bin/env bash
# Every tool answers --version with "NAME VERSION" (the project's one version, set in
# CMakeLists.txt) on stdout and exit status 0.
set -u
bin="${KX_BIN:?KX_BIN must name the build directory}/bin"
src=${KX_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "versions: FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^project(kx VERSION \([0-9][0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[[ -n $version ]] || fail "no project(kx VERSION ...) in $src/CMakeLists.txt"
for tool in kx kxfind kxcat kxhelp kxplay kxkeys; do
  out=$(timeout 5 "$bin/$tool" --version </dev/null 2>"$bin/../versions.err")
  status=$?
  [[ $status == 0 ]] || fail "$tool --version: exit status $status: $(cat "$bin/../versions.err")"
  [[ $out == "$tool $version" ]] || fail "$tool --version printed <$out>, not <$tool $version>"
done
rm -f "$bin/../versions.err"
echo "versions: six tools say $version"
