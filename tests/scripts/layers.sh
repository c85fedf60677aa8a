#!/usr/bin/env bash
# The source tree keeps its layers: every include goes down (tools/check_layers.sh names
# the file and line of any that does not).
set -euo pipefail
bash "$KX_SRC/tools/check_layers.sh" "$KX_SRC"
