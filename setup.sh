#!/usr/bin/env bash
# Set-up in one command each, on Debian or Ubuntu:
#   bash setup.sh run    installs what is missing, builds, and starts kx on the sample catalog
#   bash setup.sh test   installs what is missing, builds, and runs every test: the default
#                        build, then the build with AddressSanitizer and UndefinedBehaviorSanitizer
# Packages are installed with apt-get, through sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev tmux python3 util-linux
          nlohmann-json3-dev sqlite3)
jobs=${JOBS:-$(nproc)}

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

build() {
  install_missing
  cmake --preset default
  cmake --build --preset default -j"$jobs"
}

case "${1:-}" in
  run)
    build
    cd build/bin && exec ./kx
    ;;
  test)
    build
    ctest --preset default -j"$jobs"
    cmake --preset asan
    cmake --build --preset asan -j"$jobs"
    ctest --preset asan -j"$jobs"
    ;;
  *)
    echo "usage: bash setup.sh run|test" >&2
    exit 2
    ;;
esac
