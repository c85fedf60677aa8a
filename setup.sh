#!/usr/bin/env bash
# Set-up in one command each, on Debian or Ubuntu:
#   bash setup.sh run      installs what is missing, builds the six tools with the sample
#                          catalog and the help file (no tests, no benchmarks), and starts kx
#   bash setup.sh test     installs what is missing, builds everything, and runs every test:
#                          the default build, then the build with AddressSanitizer and
#                          UndefinedBehaviorSanitizer, then the tests that start threads in
#                          the build with ThreadSanitizer, then the slow tests (the package
#                          built twice from two clones gives the same bytes; setup.sh run in
#                          a clone)
#   bash setup.sh package  installs what is missing, makes the release build and writes the
#                          Debian package dist/kx_VERSION_ARCH.deb, then checks it with lintian;
#                          two packages made from the same commit are the same bytes
# Packages are installed with apt-get, through sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")"

# What configuring the default build needs; each command adds its own.
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3 nlohmann-json3-dev)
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

case "${1:-}" in
  run)
    install_missing
    cmake --preset default
    # The six tools, the sample catalog and the help file: what the package installs.
    cmake --build --preset default -j"$jobs" --target kx_programs
    cd build/bin && exec ./kx
    ;;
  test)
    # tmux and setpriv (util-linux) run kx in a terminal as an ordinary user, man-db and
    # groff-base render the manual pages, sqlite3 is the benchmarks' reference.
    packages+=(tmux util-linux man-db groff-base sqlite3)
    # The slow tests clone this repository (git) and build the package (as for package).
    packages+=(git dpkg-dev file lintian)
    packages+=(strace)  # the fault sweep fails system calls of the real programs
    install_missing
    cmake --preset default
    cmake --build --preset default -j"$jobs"
    ctest --preset default -j"$jobs"
    cmake --preset asan
    cmake --build --preset asan -j"$jobs"
    ctest --preset asan -j"$jobs"
    # The tests labelled `threads` (the parallel search, a million-model kxfind, the file
    # layer's and the runtime's threads); a ThreadSanitizer report fails the test. About
    # two and a half minutes to build with four jobs here, under a minute to run.
    cmake --preset tsan
    cmake --build --preset tsan -j"$jobs"
    ctest --preset tsan -j"$jobs"
    # Last, a few minutes: each builds from fresh clones of the last commit, one at a time.
    ctest --preset slow
    ;;
  package)
    # The release build needs no test libraries. dpkg-shlibdeps (dpkg-dev) and file find
    # the package's Depends; lintian checks the package.
    packages=(g++ cmake ninja-build nlohmann-json3-dev dpkg-dev file lintian)
    install_missing
    # Debian's hardening flags, all of them (stack protector, fortify, relro, bindnow, PIE).
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    # Every time stamp in the package is that of the last commit (as Debian's own builds take
    # it from their changelog), so that the same commit gives the same bytes; outside a git
    # checkout, the date of the changelog's newest entry.
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
      SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -1)" +%s)
      export SOURCE_DATE_EPOCH
    fi
    cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    cmake --preset release -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    cmake --build --preset release -j"$jobs"
    version=$(sed -n 's/^project(kx VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    deb=dist/kx_${version}_$(dpkg --print-architecture).deb
    rm -f "$deb"
    (cd build-release && cpack -G DEB)
    [ -f "$deb" ] || { echo "setup: cpack did not write $deb" >&2; exit 1; }
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    lintian --fail-on error --info "$deb"
    echo "setup: wrote $deb"
    ;;
  *)
    echo "usage: bash setup.sh run|test|package" >&2
    exit 2
    ;;
esac
