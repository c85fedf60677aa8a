#!/bin/bash
# The built KX.HLP holds the selector's own pages and every topic the sample catalog names.
set -u
hlp="$KX_BIN/bin/KX.HLP"
kxhelp="$KX_BIN/bin/kxhelp"
[ -f "$hlp" ] || { echo "missing $hlp"; exit 1; }
listing=$("$kxhelp" list "$hlp") || { echo "kxhelp list failed (damaged topic?)"; echo "$listing"; exit 1; }
have=$(echo "$listing" | tail -n +2 | awk '{print $1}')

wanted="INIT1 INIT2 INIT3 EXIT"
# The catalog's topics as its notes listed them when the help pages were written; the notes
# and the catalog itself, when present, are read as well.
wanted="$wanted QSASER QSDSER QSTSER QSMSER QSHSER QSPSER QLTSER QLMSER"
wanted="$wanted QDSSER QDWSER QDDSER QDTSER QDUSER ISOLATN WIDEIN UNREG DERATE"
# Topic names the catalog's notes list (the tables' first column, upper-case names).
notes="$KX_SRC/doc/catalog-topics.md"
if [ -f "$notes" ]; then
  wanted="$wanted $(grep -oE '^\| [A-Z][A-Z0-9]{2,7} \|' "$notes" | tr -d '| ')"
fi
# The HANDBOOK, INFO1 and INFO2 columns of the sample catalog, when it is there: every
# value that is not blank and not a page number.
for csv in "$KX_SRC"/data/catalog/*.csv; do
  [ -f "$csv" ] || continue
  wanted="$wanted $(python3 - "$csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.DictReader(f):
        for key, value in row.items():
            if key and key.strip().upper() in ('HANDBOOK', 'INFO1', 'INFO2'):
                v = (value or '').strip().upper()
                if v and not v.replace('.', '').isdigit():
                    print(v[:8])
PY
)"
done

missing=0
count=0
for t in $wanted; do
  count=$((count + 1))
  if ! echo "$have" | grep -qx "$t"; then
    echo "KX.HLP lacks topic $t"
    missing=1
  fi
done
# Every page can be shown.
for t in $have; do
  "$kxhelp" show "$hlp" "$t" >/dev/null || { echo "cannot show $t"; missing=1; }
done
exit $missing
