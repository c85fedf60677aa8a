#!/usr/bin/env bash
# The layer check on a small tree of its own: it passes the includes that go down and
# names the file and line of each planted one that goes up or across, in the layers' code,
# in their tests, between the tools' folders and from tools/common/ (platform/ only).
set -euo pipefail
check="$KX_SRC/tools/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{platform,runtime,storage,help,app/sub,search,bench,fuzz} "$work"/tools/{common,kxcat,kxfind}
mkdir -p "$work"/tests/{platform,runtime,storage,help,app,search,tools}
cat >"$work/platform/file.h" <<'SRC'
#pragma once
#include <string>
#include "platform/screen.h"
SRC
printf '#include "runtime/text.h"\n#include "platform/file.h"\n#include "local.h"\n' >"$work/runtime/text.cpp"
printf '#include "runtime/text.h"\n#include "storage/codec.h"\n' >"$work/storage/codec.cpp"
printf '#include "runtime/runtime.h"\n' >"$work/help/infopop.cpp"
printf '#include "help/infopop.h"\n#include "storage/codec.h"\n#include "app/kx.h"\n' >"$work/app/kx.cpp"
printf '#include "app/kx.h"\n' >"$work/app/sub/deep.h"
for d in tools tests/tools tests/app bench fuzz; do printf '#include "app/kx.h"\n#include "storage/codec.h"\n' >"$work/$d/any.cpp"; done
printf '#include "platform/file.h"\n#include "fixture.h"\n' >"$work/tests/platform/file_test.cpp"
printf '#include "runtime/text.h"\n#include "platform/file.h"\n' >"$work/tests/runtime/text_test.cpp"
printf '#include "storage/codec.h"\n#include "runtime/text.h"\n' >"$work/tests/storage/codec_test.cpp"
printf '#include "help/infopop.h"\n#include "runtime/runtime.h"\n' >"$work/tests/help/infopop_test.cpp"
printf '#include "search/query.h"\n#include "app/records.h"\n#include "help/infopop.h"\n' >"$work/search/csv.cpp"
printf '#include "search/csv.h"\n#include "app/kx.h"\n' >"$work/tests/search/csv_test.cpp"
printf '#include "tools/common/output.h"\n#include "platform/cp437.h"\n' >"$work/tools/common/output.cpp"
printf '#include "tools/kxcat/csv.h"\n#include "tools/common/output.h"\n#include "search/csv.h"\n#include "storage/codec.h"\n' >"$work/tools/kxcat/dump.cpp"
printf '#include "tools/kxfind/run.h"\n#include "tools/common/output.h"\n#include "search/query.h"\n#include "app/kx.h"\n' >"$work/tools/kxfind/output.cpp"
printf '#include "tools/kxcat/catalog_output.h"\n#include "tools/kxfind/run.h"\n' >"$work/tests/tools/kxfind_test.cpp"

out=$(bash "$check" "$work") || { echo "a clean tree failed the check:"; echo "$out"; exit 1; }

# Planted: up a layer, across between storage and help, and with odd spellings.
printf '#include "runtime/runtime.h"\n' >>"$work/platform/file.h"
printf '// fine\n  #  include <storage/codec.h>\n' >>"$work/runtime/text.cpp"
printf '#include "help/help_file.h"\n' >>"$work/storage/codec.cpp"
printf '#include "../storage/codec.h"\n#include "app/kx.h"\n' >>"$work/help/infopop.cpp"
printf '#include "runtime/text.h"\n' >>"$work/tests/platform/file_test.cpp"
printf '#include "app/look.h"\n' >>"$work/tests/runtime/text_test.cpp"
printf '#include "help/help_file.h"\n' >>"$work/tests/storage/codec_test.cpp"
printf '#include "storage/codec.h"\n#include "app/kx.h"\n' >>"$work/tests/help/infopop_test.cpp"
printf '#include "search/query.h"\n#include "app/records.h"\n' >>"$work/tools/common/output.cpp"
printf '#include "tools/kxfind/run.h"\n' >>"$work/search/csv.cpp"
printf '#include "search/query.h"\n' >>"$work/app/kx.cpp"
printf '#include "tools/kxcat/csv.h"\n' >>"$work/tests/search/csv_test.cpp"
printf '#include "tools/kxcat/csv.h"\n' >>"$work/tools/kxfind/output.cpp"
printf '#include "tools/kxfind/run.h"\n' >>"$work/tools/kxcat/dump.cpp"
if out=$(bash "$check" "$work"); then
  echo "the check passed a tree with planted includes:"
  echo "$out"
  exit 1
fi
expected='platform/file.h:4: platform/ must not include "runtime/runtime.h" (runtime/ is not below platform/)
runtime/text.cpp:5: runtime/ must not include "storage/codec.h" (storage/ is not below runtime/)
storage/codec.cpp:3: storage/ must not include "help/help_file.h" (help/ is not below storage/)
help/infopop.cpp:2: help/ must not include "storage/codec.h" (storage/ is not below help/)
help/infopop.cpp:3: help/ must not include "app/kx.h" (app/ is not below help/)
tests/platform/file_test.cpp:3: tests/platform/ must not include "runtime/text.h" (runtime/ is not below platform/)
tests/runtime/text_test.cpp:3: tests/runtime/ must not include "app/look.h" (app/ is not below runtime/)
tests/storage/codec_test.cpp:3: tests/storage/ must not include "help/help_file.h" (help/ is not below storage/)
tests/help/infopop_test.cpp:3: tests/help/ must not include "storage/codec.h" (storage/ is not below help/)
tests/help/infopop_test.cpp:4: tests/help/ must not include "app/kx.h" (app/ is not below help/)
app/kx.cpp:4: app/ must not include "search/query.h" (search/ is not below app/)
search/csv.cpp:4: search/ must not include "tools/kxfind/run.h" (tools/kxfind/ is not below search/)
tests/search/csv_test.cpp:3: tests/search/ must not include "tools/kxcat/csv.h" (tools/kxcat/ is not below search/)
tools/common/output.cpp:3: tools/common/ must not include "search/query.h" (search/ is not below tools/common/)
tools/common/output.cpp:4: tools/common/ must not include "app/records.h" (app/ is not below tools/common/)
tools/kxfind/output.cpp:5: tools/kxfind/ must not include "tools/kxcat/csv.h" (tools/kxcat/ is not below tools/kxfind/)
tools/kxcat/dump.cpp:5: tools/kxcat/ must not include "tools/kxfind/run.h" (tools/kxfind/ is not below tools/kxcat/)'
sorted_out=$(echo "$out" | sort)
sorted_expected=$(echo "$expected" | sort)
if [ "$sorted_out" != "$sorted_expected" ]; then
  echo "unexpected findings:"
  diff <(echo "$sorted_expected") <(echo "$sorted_out") || true
  exit 1
fi
echo "layer check: planted includes found with their file and line"
