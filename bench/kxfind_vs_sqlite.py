#!/usr/bin/env python3
"""kxfind against sqlite3 and DuckDB on a large synthetic catalog, with a read-and-write baseline.

For each catalog size N (--n, or each of --scale N1,N2,...) the script builds once, in
WORK/N (WORK is --work, default /tmp/kxbench), an AC/DC and a DC/DC catalog of N models with
`kxcat gen` and dumps them with `kxcat dump`. It loads the dumps into

  - one SQLite database holding two schemas of the same rows:
      wide        one row per model, the dump's columns as text plus the numbers the queries
                  test (outputs, watts, volts of each output, DC input in tenths), indexed on
                  (TECH, outputs, each output's polarity and volts, watts, model) for AC and
                  (outputs, input, input range, ..., watts, model) for DC;
      normalised  the same model table plus an outputs table, one row per model output
                  (polarity, volts, record), indexed on (polarity, volts, record); a query
                  intersects the records that have each requested output;
  - one DuckDB database (when npm is there: the script installs DuckDB's Node package
    @duckdb/node-api into WORK/duckdb-npm with `npm install --prefix`; it is a benchmark peer
    only, nothing of it goes into the programs or the repository) holding the wide table.

Then it answers three typical queries each way, with the rows written to a file:

  ac2   AC/DC Switcher, +5 and +12
  ac3   AC/DC Switcher, +5, +12 and -12, exact list and alternates
  dc    DC/DC at 24 V input, ±12 (+12 and -12)

kxfind prints CSV (the list, the position and the dump's columns); sqlite3 and DuckDB print the
list and the same columns in the same order. The script checks that every peer gives kxfind's
rows in kxfind's order. Every time is the best of --runs after one warm-up run. The figures:

  kxfind          kxfind as a whole process (`kxfind -C CAT ... --format csv > file`); on a
                  large catalog it scans, reads the listed memos and writes the CSV on up to 4
                  threads (the processors, at most 4), as DuckDB is given 4
  sqlite3 wide    the sqlite3 program as a whole process on the wide schema (`sqlite3 -csv
                  -readonly DB SQL > file`)
  sqlite3 norm    the same on the normalised schema
  sqlite3 best    the faster of the two for that query (the schema is named)
  DuckDB query    inside a node process, with 4 threads: running the query and reading all its
                  rows (runAndReadAll); without node's start-up, opening the database or writing
                  the CSV (the script writes it after, to check the rows)
  DuckDB process  a node process whole, with 4 threads: start-up, opening the database, the
                  query with DuckDB writing the CSV itself (COPY (query) TO '/dev/stdout'),
                  which is faster than taking the rows through the Node package
  read+write      the physical floor: a process (`sh -c 'cat AC.DAT > /dev/null; head -c BYTES
                  /dev/zero' > file`) that reads the query's data file (AC.DAT or DC.DAT) from
                  the page cache and writes as many bytes as kxfind's output to a file

and the ratios named by the goals: sqlite3 best / kxfind (goal >= 5), DuckDB query / kxfind
(goal >= 3), kxfind / read+write (goal <= 5) and, with two or more sizes, kxfind at the largest
over kxfind at the smallest (goal <= 1.1 x the size ratio: 11 x from 1M to 10M). It is a
measurement, not a test: it fails only when the rows differ. A goal not met is printed, not an
error.

  bench/kxfind_vs_sqlite.py [--build build] [--n 1000000 | --scale 1000000,10000000]
                            [--work DIR] [--runs 3] [--no-duckdb] [--clean]
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import time

AC_OUTPUTS, DC_OUTPUTS = 5, 3
DUCKDB_THREADS = 4

# The node side of DuckDB: `node duckdb_run.mjs DB load SQLFILE` runs statements on a writable
# database; `node duckdb_run.mjs DB query SQLFILE` runs one query read-only, writes its rows as
# CSV to stdout and "query_seconds S" (running the query and reading all rows) to stderr;
# `node duckdb_run.mjs DB copy SQLFILE` has DuckDB write the query's rows as CSV to stdout.
DUCKDB_SCRIPT = r"""
import fs from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const [dbPath, mode, sqlPath] = process.argv.slice(2);
const sql = fs.readFileSync(sqlPath, 'utf8');
const options = { threads: '%THREADS%' };
if (dbPath !== ':memory:') options.access_mode = mode === 'load' ? 'READ_WRITE' : 'READ_ONLY';
const instance = await DuckDBInstance.create(dbPath, options);
const connection = await instance.connect();
if (mode === 'load') {
  await connection.run(sql);
} else if (mode === 'copy') {
  await connection.run(`COPY (${sql.trim().replace(/;$/, '')}) TO '/dev/stdout' (FORMAT csv, HEADER false)`);
} else {
  const start = process.hrtime.bigint();
  const reader = await connection.runAndReadAll(sql);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const field = (v) => {
    const s = v === null ? '' : String(v);
    return /[",\r\n]/.test(s) ? '"' + s.replaceAll('"', '""') + '"' : s;
  };
  const lines = [];
  for (const row of reader.getRows()) lines.push(row.map(field).join(','));
  const text = lines.length ? lines.join('\n') + '\n' : '';
  const bytes = Buffer.from(text, 'utf8');
  for (let at = 0; at < bytes.length; ) at += fs.writeSync(1, bytes, at, bytes.length - at);
  process.stderr.write(`query_seconds ${seconds}\n`);
}
connection.closeSync();
instance.closeSync();
"""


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


def build_catalogs(kxcat, n, work):
    stamp = os.path.join(work, "catalog.built")
    if os.path.exists(stamp):
        return
    cat = os.path.join(work, "cat")
    os.makedirs(cat, exist_ok=True)
    for kind in ("ac", "dc"):
        print(f"kxcat gen {kind} {n}", flush=True)
        run([kxcat, "gen", kind, str(n), cat], stdout=subprocess.DEVNULL)
        with open(os.path.join(work, f"{kind}.csv"), "wb") as out:
            run([kxcat, "dump", os.path.join(cat, f"{kind.upper()}.DAT")], stdout=out)
    open(stamp, "w").close()


def computed_columns(outputs, dc, duck):
    """The numbers the queries test, as (declaration, value from the dump's text) pairs.

    sqlite3's CAST reads the leading number of a text (0 when there is none); DuckDB's
    TRY_CAST gives NULL for anything that is not a whole number, so its side trims the
    text first and turns NULL into 0 where sqlite3 would give 0."""
    def num(expr, real=False):
        if not duck:
            return f"CAST({expr} AS {'REAL' if real else 'INTEGER'})"
        return f"COALESCE(TRY_CAST(trim({expr}) AS {'DOUBLE' if real else 'INTEGER'}), 0)"

    cols = [("outs_n INTEGER", num("OUTS")), ("sort_watts INTEGER", num("WATTS"))]
    cols += [(f"v{i} INTEGER", num(f"VOLTS{i}")) for i in range(1, outputs + 1)]
    if dc:
        # The selector's reading of INPUT_RANGE: the number in characters 1 to p (p the first
        # "-") and the one in characters p + 1 to 6, in tenths; INPUT in tenths.
        p = "instr(INPUT_RANGE, '-')"
        low = f"substr(INPUT_RANGE, 1, {p} - 1)" if duck else f"substr(INPUT_RANGE, 1, {p})"
        cols += [("input_tenths INTEGER", num("INPUT") + " * 10"),
                 ("low_tenths REAL", f"CASE WHEN {p} > 0 THEN {num(low, True)} * 10 END"),
                 ("high_tenths REAL", f"CASE WHEN {p} > 0 THEN "
                                      f"{num(f'substr(INPUT_RANGE, {p} + 1, 6 - {p})', True)} * 10 END")]
    return cols


def model_table_sql(kind, outputs, source, duck):
    """Creates table KIND from SOURCE (the dump's rows in record order, as text): rec (the
    record number, from 1), the dump's columns, the computed columns."""
    dc = kind == "dc"
    cols = dump_columns(outputs, dc)
    extra = computed_columns(outputs, dc, duck)
    text = [f'COALESCE("{c}", \'\')' if duck else f'"{c}"' for c in cols]
    if duck:
        return [f"CREATE TABLE {kind} AS SELECT rowid + 1 AS rec, " +
                ", ".join(f'{t} AS "{c}"' for t, c in zip(text, cols)) + ", " +
                ", ".join(f"{v} AS {d.split()[0]}" for d, v in extra) + f" FROM {source} ORDER BY rowid;"]
    return [f"CREATE TABLE {kind} (rec INTEGER PRIMARY KEY, " + ", ".join(f'"{c}" TEXT' for c in cols) +
            ", " + ", ".join(d for d, _ in extra) + ");",
            f"INSERT INTO {kind} SELECT rowid, " + ", ".join(text) + ", " +
            ", ".join(v for _, v in extra) + f" FROM {source} ORDER BY rowid;"]


def build_sqlite(work):
    db = os.path.join(work, "catalog.db")
    stamp = db + ".built"
    if os.path.exists(stamp):
        return db
    if os.path.exists(db):
        os.remove(db)
    print("building the SQLite database (wide and normalised schemas)", flush=True)
    sql = [".bail on", ".import --csv " + os.path.join(work, "ac.csv") + " ac_dump",
           ".import --csv " + os.path.join(work, "dc.csv") + " dc_dump"]
    for kind, outputs in (("ac", AC_OUTPUTS), ("dc", DC_OUTPUTS)):
        dc = kind == "dc"
        sql += model_table_sql(kind, outputs, f"{kind}_dump", duck=False)
        sql.append(f"DROP TABLE {kind}_dump;")
        outs_cols = ", ".join(f"POLARITY{i}, v{i}" for i in range(1, outputs + 1))
        # The wide schema's index.
        if dc:
            sql.append(f"CREATE INDEX dc_search ON dc (outs_n, input_tenths, low_tenths, high_tenths, {outs_cols}, "
                       "sort_watts, MODEL);")
        else:
            sql.append(f"CREATE INDEX ac_search ON ac (TECH, outs_n, {outs_cols}, sort_watts, MODEL);")
        # The normalised schema: one row per output the model has (1 to OUTS).
        sql.append(f"CREATE TABLE {kind}_out (polarity TEXT, volts INTEGER, rec INTEGER);")
        for i in range(1, outputs + 1):
            sql.append(f"INSERT INTO {kind}_out SELECT POLARITY{i}, v{i}, rec FROM {kind} WHERE outs_n >= {i};")
        sql.append(f"CREATE INDEX {kind}_out_key ON {kind}_out (polarity, volts, rec);")
    sql.append("ANALYZE;")
    run(["sqlite3", db], input="\n".join(sql).encode())
    open(stamp, "w").close()
    return db


def setup_duckdb(base):
    """Installs @duckdb/node-api into BASE/duckdb-npm once; returns (node script, version) or
    (None, the reason it is skipped)."""
    if not shutil.which("npm") or not shutil.which("node"):
        return None, "npm or node is not on PATH"
    scratch = os.path.join(base, "duckdb-npm")
    package = os.path.join(scratch, "node_modules", "@duckdb", "node-api", "package.json")
    if not os.path.exists(package):
        print(f"npm install --prefix {scratch} @duckdb/node-api", flush=True)
        os.makedirs(scratch, exist_ok=True)
        proc = subprocess.run(["npm", "install", "--prefix", scratch, "--no-save", "--no-audit", "--no-fund",
                               "@duckdb/node-api"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0 or not os.path.exists(package):
            lines = proc.stdout.decode(errors="replace").strip().splitlines()
            reason = next((l for l in lines if l.startswith("npm error") and "log of this run" not in l),
                          lines[-1] if lines else "no output")
            return None, f"npm install failed ({proc.returncode}): {reason}"
    script = os.path.join(scratch, "duckdb_run.mjs")
    with open(script, "w") as f:
        f.write(DUCKDB_SCRIPT.replace("%THREADS%", str(DUCKDB_THREADS)))
    proc = subprocess.run(["node", script, ":memory:", "query", "/dev/stdin"], input=b"SELECT version();",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        lines = proc.stderr.decode(errors="replace").strip().splitlines()
        return None, "DuckDB does not start: " + next((l for l in lines if "Error" in l), lines[-1:] or "no message")
    return script, proc.stdout.decode().strip()


def build_duckdb(script, work):
    db = os.path.join(work, "catalog.duckdb")
    stamp = db + ".built"
    if os.path.exists(stamp):
        return db
    for old in (db, db + ".wal"):
        if os.path.exists(old):
            os.remove(old)
    print("building the DuckDB database", flush=True)
    sql = []
    for kind, outputs in (("ac", AC_OUTPUTS), ("dc", DC_OUTPUTS)):
        path = os.path.join(work, f"{kind}.csv")
        sql.append(f"CREATE TABLE {kind}_dump AS SELECT * FROM read_csv('{path}', header = true, "
                   "all_varchar = true, delim = ',', quote = '\"', escape = '\"');")
        sql += model_table_sql(kind, outputs, f"{kind}_dump", duck=True)
        sql.append(f"DROP TABLE {kind}_dump;")
    sql.append("CHECKPOINT;")
    sql_path = os.path.join(work, "duckdb_load.sql")
    with open(sql_path, "w") as f:
        f.write("\n".join(sql))
    run(["node", script, db, "load", sql_path])
    open(stamp, "w").close()
    return db


def wanted_outputs(outs):
    """Each requested (polarity, volts) with how many distinct outputs must carry it."""
    wanted = {}
    for o in outs:
        wanted[o] = wanted.get(o, 0) + 1
    return wanted


def output_test(i, polarity, volts):
    test = f"POLARITY{i} = '{polarity}' AND v{i} = {volts}"
    return test if i == 1 else f"outs_n >= {i} AND {test}"


def query_sql(kind, outs, tech=None, input_tenths=None, schema="wide", duck=False):
    outputs = AC_OUTPUTS if kind == "ac" else DC_OUTPUTS
    cols = dump_columns(outputs, kind == "dc")
    n = len(outs)
    where = []
    if schema == "normalised":
        # The records that have each requested output (as many times as it is asked for),
        # from the outputs table's index.
        sets = []
        for (polarity, volts), times in wanted_outputs(outs).items():
            one = f"SELECT rec FROM {kind}_out WHERE polarity = '{polarity}' AND volts = {volts}"
            sets.append(one if times == 1 else f"{one} GROUP BY rec HAVING count(*) >= {times}")
        where.append(f"rec IN ({' INTERSECT '.join(sets)})")
    if tech:
        where.append(f"TECH = '{tech}'")
    where.append(f"outs_n >= {n}")
    if input_tenths is not None:
        where.append(f"(input_tenths = {input_tenths} OR ({input_tenths} BETWEEN low_tenths AND high_tenths))")
    if schema == "wide":
        # Each requested polarity and voltage, as many distinct outputs as it is asked for.
        for (polarity, volts), times in wanted_outputs(outs).items():
            tests = [f"({output_test(i, polarity, volts)})" for i in range(1, outputs + 1)]
            if duck:
                tests = [f"CAST({t} AS INTEGER)" for t in tests]
            where.append(f"({' + '.join(tests)}) >= {times}")
    select = ", ".join(f'"{c}"' for c in cols)
    return (f"SELECT CASE WHEN outs_n = {n} THEN 'exact' ELSE 'alternate' END, {select} FROM {kind} "
            f"WHERE {' AND '.join(where)} ORDER BY outs_n <> {n}, sort_watts, MODEL, rec;")


QUERIES = [
    ("ac2", ["ac", "--tech", "S", "--out", "+5", "--out", "+12"], ("ac", [("+", 5), ("+", 12)], "S", None)),
    ("ac3", ["ac", "--tech", "S", "--out", "+5", "--out", "+12", "--out", "-12"],
     ("ac", [("+", 5), ("+", 12), ("-", 12)], "S", None)),
    ("dc", ["dc", "--input", "24", "--out", "±12"], ("dc", [("+", 12), ("-", 12)], None, 240)),
]


def timed(cmd, out_path, runs, inner=False):
    """The best whole-process time of RUNS runs after a warm-up run, stdout to OUT_PATH; with
    INNER also the best "query_seconds" the process reports on stderr."""
    best = best_inner = None
    for k in range(runs + 1):
        with open(out_path, "wb") as out:
            start = time.perf_counter()
            proc = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
        if proc.returncode not in (0, 1):
            sys.exit(f"{cmd[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
        if k == 0:
            continue
        best = elapsed if best is None else min(best, elapsed)
        if inner:
            reported = [line.split()[1] for line in proc.stderr.decode().splitlines()
                        if line.startswith("query_seconds ")]
            if not reported:
                sys.exit(f"{cmd[0]} reported no query time: {proc.stderr.decode(errors='replace')}")
            best_inner = float(reported[-1]) if best_inner is None else min(best_inner, float(reported[-1]))
    return (best, best_inner) if inner else best


def rows_of(path, skip_position):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if skip_position:  # kxfind: header, then LIST, POSITION, columns
        return [[r[0]] + r[2:] for r in rows[1:]]
    return rows


def ms(seconds):
    return "-" if seconds is None else f"{seconds * 1000:.0f}ms"


def goal(value, limit, at_least):
    met = value >= limit if at_least else value <= limit
    return f"{value:5.1f}x {'met' if met else 'NOT met'}"


def load_average():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def bench_size(args, n, duck_script):
    work = os.path.join(args.work, str(n))
    os.makedirs(work, exist_ok=True)
    build_catalogs(os.path.join(args.build, "bin", "kxcat"), n, work)
    db = build_sqlite(work)
    duck_db = build_duckdb(duck_script, work) if duck_script else None
    kxfind = os.path.join(args.build, "bin", "kxfind")
    cat = os.path.join(work, "cat")
    results, ok = {}, True
    print(f"\n{n:,} AC/DC and {n:,} DC/DC models; load average at the start {load_average()}", flush=True)
    for name, kx_args, (kind, outs, tech, input_tenths) in QUERIES:
        kx_out = os.path.join(work, f"{name}.kxfind.csv")
        r = {"kxfind": timed([kxfind, "-C", cat] + kx_args + ["--format", "csv"], kx_out, args.runs)}
        kx_rows = rows_of(kx_out, True)
        r["rows"] = len(kx_rows)
        differ = []
        for schema in ("wide", "normalised"):
            out = os.path.join(work, f"{name}.sqlite-{schema}.csv")
            sql = query_sql(kind, outs, tech, input_tenths, schema)
            r[schema] = timed(["sqlite3", "-csv", "-readonly", db, sql], out, args.runs)
            if rows_of(out, False) != kx_rows:
                differ.append(f"sqlite3 {schema}")
        r["best"] = min(("wide", "normalised"), key=lambda s: r[s])
        if duck_db:
            out = os.path.join(work, f"{name}.duckdb.csv")
            sql_path = os.path.join(work, f"{name}.duckdb.sql")
            with open(sql_path, "w") as f:
                f.write(query_sql(kind, outs, tech, input_tenths, "wide", duck=True))
            _, r["duck_query"] = timed(["node", duck_script, duck_db, "query", sql_path], out, args.runs, inner=True)
            if rows_of(out, False) != kx_rows:
                differ.append("DuckDB query")
            out = os.path.join(work, f"{name}.duckdb-copy.csv")
            r["duck_process"] = timed(["node", duck_script, duck_db, "copy", sql_path], out, args.runs)
            if rows_of(out, False) != kx_rows:
                differ.append("DuckDB process")
        data = os.path.join(cat, f"{kind.upper()}.DAT")
        r["floor"] = timed(["sh", "-c", 'cat "$0" > /dev/null; head -c "$1" /dev/zero', data,
                            str(os.path.getsize(kx_out))], os.path.join(work, f"{name}.floor.out"), args.runs)
        r["differ"] = differ
        ok = ok and not differ
        results[name] = r
    report(results, duck_db is not None)
    print(f"load average at the end {load_average()}")
    if args.clean:
        shutil.rmtree(work)
    return results, ok


def report(results, duck):
    print(f"{'query':6} {'rows':>7} {'kxfind':>8} {'sqlite3 wide':>12} {'sqlite3 norm':>12} {'DuckDB query':>12} "
          f"{'DuckDB process':>14} {'read+write':>10}")
    for name, r in results.items():
        print(f"{name:6} {r['rows']:7} {ms(r['kxfind']):>8} {ms(r['wide']):>12} {ms(r['normalised']):>12} "
              f"{ms(r.get('duck_query')):>12} {ms(r.get('duck_process')):>14} {ms(r['floor']):>10}"
              + (f"   ROWS DIFFER from kxfind's: {', '.join(r['differ'])}" if r["differ"] else ""))
    print(f"\n{'query':6} {'sqlite3 best / kxfind (>= 5)':>34} {'DuckDB query / kxfind (>= 3)':>30} "
          f"{'kxfind / read+write (<= 5)':>28}")
    for name, r in results.items():
        best = f"{r['best']} {goal(r[r['best']] / r['kxfind'], 5, True)}"
        duck_ratio = goal(r["duck_query"] / r["kxfind"], 3, True) if duck else "DuckDB skipped"
        print(f"{name:6} {best:>34} {duck_ratio:>30} {goal(r['kxfind'] / r['floor'], 5, False):>28}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build", help="the build folder (its bin/ holds kxfind and kxcat)")
    p.add_argument("--n", type=int, default=1000000, help="models in each catalog")
    p.add_argument("--scale", default=None, help="several sizes, such as 1000000,10000000 (instead of --n)")
    p.add_argument("--work", default="/tmp/kxbench", help="catalogs and databases go in WORK/N")
    p.add_argument("--runs", type=int, default=3, help="timed runs after the warm-up (the best is shown)")
    p.add_argument("--no-duckdb", action="store_true", help="leave DuckDB out")
    p.add_argument("--clean", action="store_true", help="remove WORK/N after measuring size N")
    args = p.parse_args()
    sizes = [int(s) for s in args.scale.split(",")] if args.scale else [args.n]
    os.makedirs(args.work, exist_ok=True)
    duck_script = None
    if args.no_duckdb:
        print("DuckDB skipped: --no-duckdb")
    else:
        duck_script, detail = setup_duckdb(args.work)
        print(f"DuckDB {detail}" if duck_script else f"DuckDB skipped: {detail}", flush=True)
    print(f"{os.cpu_count()} CPUs; kxfind from {os.path.abspath(args.build)}")
    all_results, ok = {}, True
    for n in sizes:
        all_results[n], size_ok = bench_size(args, n, duck_script)
        ok = ok and size_ok
    if len(sizes) > 1:
        small, large = min(sizes), max(sizes)
        limit = 1.1 * large / small
        print(f"\nkxfind at {large:,} / kxfind at {small:,} (goal <= {limit:.1f}x)")
        for name in all_results[small]:
            print(f"{name:6} {goal(all_results[large][name]['kxfind'] / all_results[small][name]['kxfind'], limit, False)}")
    if not ok:
        sys.exit("the rows differ")


if __name__ == "__main__":
    main()
