#!/usr/bin/env bash
# The tools' standard output failing or interrupted, for each of their main jobs: see
# lib/tools_stdout.py. Exit 0 pass, 1 fail.
set -u
exec python3 "$(dirname "$0")/lib/tools_stdout.py" "$@"
