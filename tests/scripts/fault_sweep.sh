#!/usr/bin/env bash
# Every system call of the tools' main jobs failed in turn under strace, end to end: see
# lib/fault_sweep.py. Exit 0 pass, 1 fail.
set -u
exec python3 "$(dirname "$0")/lib/fault_sweep.py" "$@"
