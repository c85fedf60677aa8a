# Set-up in one command each, on Debian or Ubuntu:
#   make run    installs what is missing, builds, and starts kx on the sample catalog
#   make test   installs what is missing, builds, and runs every test: the default build,
#               then the build with AddressSanitizer and UndefinedBehaviorSanitizer
# Packages are installed with apt-get, through sudo when not run as root.

PACKAGES := g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev tmux python3 util-linux nlohmann-json3-dev sqlite3
JOBS ?= $(shell nproc)

.PHONY: run test build deps

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then sudo=""; else sudo=sudo; fi; \
	  echo "make: installing$$missing"; \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default -j$(JOBS)

run: build
	cd build/bin && ./kx

test: build
	ctest --preset default -j$(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)
