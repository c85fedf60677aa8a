#!/usr/bin/env python3
"""kxfind against the sqlite3 command-line program on a large synthetic catalog.

Builds (once, kept in the work directory) an AC/DC and a DC/DC catalog of N models with
`kxcat gen`, dumps them with `kxcat dump`, and loads the dumps into an SQLite database with
the computed columns and indexes that help its queries. Then answers three typical queries
both ways, as whole processes with their output written to a file:

  ac2   AC/DC Switcher, +5 and +12
  ac3   AC/DC Switcher, +5, +12 and -12, exact list and alternates
  dc    DC/DC at 24 V input, ±12 (+12 and -12)

kxfind prints CSV (the list, the position and the dump's columns); sqlite3 prints the list
and the same columns in the same order. The script checks that both give the same rows in
the same order, and prints each pair of times (the best of --runs, after one warm-up run)
with their ratio. It is a measurement, not a test: it passes or fails only on the rows.

  bench/kxfind_vs_sqlite.py [--build build] [--n 1000000] [--work DIR] [--runs 3]
"""
import argparse
import csv
import io
import os
import subprocess
import sys
import time

AC_OUTPUTS, DC_OUTPUTS = 5, 3


def dump_columns(outputs, dc):
    cols = ["MODEL"]
    if dc:
        cols += ["INPUT", "INPUT_RANGE"]
    for i in range(1, outputs + 1):
        cols += [f"POLARITY{i}", f"VOLTS{i}", f"RATING{i}"]
    cols.append("OUTS")
    if dc:
        cols += ["PAGE", "EFFICIENCY", "REGULATED", "RATING_UNIT", "INFO1", "INFO2", "WATTS"]
    else:
        cols += ["MARK_U", "MARK_C", "MARK_V", "MARK_T", "PAGE", "RATING_UNIT", "TECH", "LENGTH", "WIDTH",
                 "HEIGHT", "HANDBOOK", "WATTS"]
    return cols + ["COMMENTS"]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_catalogs(args, work):
    stamp = os.path.join(work, "built")
    if os.path.exists(stamp) and open(stamp).read() == str(args.n):
        return
    kxcat = os.path.join(args.build, "bin", "kxcat")
    cat = os.path.join(work, "cat")
    os.makedirs(cat, exist_ok=True)
    db = os.path.join(work, "catalog.db")
    if os.path.exists(db):
        os.remove(db)
    for kind in ("ac", "dc"):
        print(f"kxcat gen {kind} {args.n}", flush=True)
        run([kxcat, "gen", kind, str(args.n), cat], stdout=subprocess.DEVNULL)
        with open(os.path.join(work, f"{kind}.csv"), "wb") as out:
            run([kxcat, "dump", os.path.join(cat, f"{kind.upper()}.DAT")], stdout=out)
    print("building the SQLite database", flush=True)
    sql = [".bail on", ".import --csv " + os.path.join(work, "ac.csv") + " ac_dump",
           ".import --csv " + os.path.join(work, "dc.csv") + " dc_dump"]
    for kind, outputs in (("ac", AC_OUTPUTS), ("dc", DC_OUTPUTS)):
        dc = kind == "dc"
        cols = dump_columns(outputs, dc)
        # The dump's columns as text, in record order (rec), and the numbers the queries test.
        extra = ["outs_n INTEGER", "sort_watts INTEGER"] + [f"v{i} INTEGER" for i in range(1, outputs + 1)]
        extra_values = ["CAST(OUTS AS INTEGER)", "CAST(WATTS AS INTEGER)"] + \
                       [f"CAST(VOLTS{i} AS INTEGER)" for i in range(1, outputs + 1)]
        if dc:
            # The selector's reading of INPUT_RANGE: the number in characters 1 to p (p the
            # first "-") and the one in characters p + 1 to 6, in tenths; INPUT in tenths.
            extra += ["input_tenths INTEGER", "low_tenths INTEGER", "high_tenths INTEGER"]
            extra_values += ["CAST(INPUT AS INTEGER) * 10",
                             "CASE WHEN instr(INPUT_RANGE, '-') > 0 THEN "
                             "CAST(substr(INPUT_RANGE, 1, instr(INPUT_RANGE, '-')) AS REAL) * 10 END",
                             "CASE WHEN instr(INPUT_RANGE, '-') > 0 THEN "
                             "CAST(substr(INPUT_RANGE, instr(INPUT_RANGE, '-') + 1, 6 - instr(INPUT_RANGE, '-')) AS REAL) * 10 END"]
        sql.append(f"CREATE TABLE {kind} (rec INTEGER PRIMARY KEY, " + ", ".join(f'"{c}" TEXT' for c in cols) +
                   ", " + ", ".join(extra) + ");")
        sql.append(f"INSERT INTO {kind} SELECT rowid, " + ", ".join(f'"{c}"' for c in cols) + ", " +
                   ", ".join(extra_values) + f" FROM {kind}_dump ORDER BY rowid;")
        sql.append(f"DROP TABLE {kind}_dump;")
        outs_cols = ", ".join(f"POLARITY{i}, v{i}" for i in range(1, outputs + 1))
        if dc:
            sql.append(f"CREATE INDEX dc_search ON dc (outs_n, input_tenths, low_tenths, high_tenths, {outs_cols}, "
                       "sort_watts, MODEL);")
        else:
            sql.append(f"CREATE INDEX ac_search ON ac (TECH, outs_n, {outs_cols}, sort_watts, MODEL);")
    sql.append("ANALYZE;")
    run(["sqlite3", db], input="\n".join(sql).encode())
    with open(stamp, "w") as f:
        f.write(str(args.n))


def output_test(i, polarity, volts):
    test = f"POLARITY{i} = '{polarity}' AND v{i} = {volts}"
    return test if i == 1 else f"outs_n >= {i} AND {test}"


def query_sql(kind, outs, tech=None, input_tenths=None):
    outputs = AC_OUTPUTS if kind == "ac" else DC_OUTPUTS
    cols = dump_columns(outputs, kind == "dc")
    n = len(outs)
    where = [f"outs_n >= {n}"]
    if tech:
        where.insert(0, f"TECH = '{tech}'")
    if input_tenths is not None:
        where.append(f"(input_tenths = {input_tenths} OR ({input_tenths} BETWEEN low_tenths AND high_tenths))")
    # Each requested polarity and voltage, as many distinct outputs as it is asked for.
    wanted = {}
    for o in outs:
        wanted[o] = wanted.get(o, 0) + 1
    for (polarity, volts), times in wanted.items():
        terms = " + ".join(f"({output_test(i, polarity, volts)})" for i in range(1, outputs + 1))
        where.append(f"({terms}) >= {times}")
    select = ", ".join(f'"{c}"' for c in cols)
    return (f"SELECT CASE WHEN outs_n = {n} THEN 'exact' ELSE 'alternate' END, {select} FROM {kind} "
            f"WHERE {' AND '.join(where)} ORDER BY outs_n <> {n}, sort_watts, MODEL, rec;")


QUERIES = [
    ("ac2", ["ac", "--tech", "S", "--out", "+5", "--out", "+12"], ("ac", [("+", 5), ("+", 12)], "S", None)),
    ("ac3", ["ac", "--tech", "S", "--out", "+5", "--out", "+12", "--out", "-12"],
     ("ac", [("+", 5), ("+", 12), ("-", 12)], "S", None)),
    ("dc", ["dc", "--input", "24", "--out", "±12"], ("dc", [("+", 12), ("-", 12)], None, 240)),
]


def timed(cmd, out_path, runs):
    best = None
    for k in range(runs + 1):  # the first run warms the page cache
        with open(out_path, "wb") as out:
            start = time.perf_counter()
            proc = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
        if proc.returncode not in (0, 1):
            sys.exit(f"{cmd[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
        if k and (best is None or elapsed < best):
            best = elapsed
    return best


def rows_of(path, skip_position):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if skip_position:  # kxfind: header, then LIST, POSITION, columns
        return [[r[0]] + r[2:] for r in rows[1:]]
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--n", type=int, default=1000000)
    p.add_argument("--work", default=None)
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    work = args.work or f"/tmp/kxfind_bench_{args.n}"
    os.makedirs(work, exist_ok=True)
    build_catalogs(args, work)
    kxfind = os.path.join(args.build, "bin", "kxfind")
    db = os.path.join(work, "catalog.db")
    ok = True
    print(f"{'query':6} {'rows':>8} {'kxfind':>9} {'sqlite3':>9} {'ratio':>7}")
    for name, kx_args, (kind, outs, tech, input_tenths) in QUERIES:
        kx_out = os.path.join(work, f"{name}.kxfind.csv")
        sq_out = os.path.join(work, f"{name}.sqlite.csv")
        t_kx = timed([kxfind, "-C", os.path.join(work, "cat")] + kx_args + ["--format", "csv"], kx_out, args.runs)
        sql = query_sql(kind, outs, tech, input_tenths)
        t_sq = timed(["sqlite3", "-csv", "-readonly", db, sql], sq_out, args.runs)
        a, b = rows_of(kx_out, True), rows_of(sq_out, False)
        same = a == b
        ok = ok and same
        print(f"{name:6} {len(a):8} {t_kx * 1000:7.0f}ms {t_sq * 1000:7.0f}ms {t_sq / t_kx:6.1f}x"
              + ("" if same else f"   ROWS DIFFER (kxfind {len(a)}, sqlite3 {len(b)})"))
    if not ok:
        sys.exit("kxfind and sqlite3 disagree")


if __name__ == "__main__":
    main()
