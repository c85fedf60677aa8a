#!/usr/bin/env python3
"""kxcat build against sqlite3's .import of the same CSV, side by side.

Makes (once, kept in the work directory) a synthetic AC/DC catalog of N models with
`kxcat gen ac N D` and its CSV with `kxcat dump D/AC.DAT > ac.csv`. Then, alternately and
--runs times each, as whole processes under /usr/bin/time -v:

  kxcat    `kxcat build ac ac.csv OUT` into an empty OUT: every row checked, the data, memo
           and key file written, synced and put in place
  sqlite3  `sqlite3 x.db '.mode csv' '.import ac.csv t'` into a fresh x.db: the rows stored
           as text in a table without an index

and prints for each the median wall-clock time and the median peak resident set size, with
the machine's load average at the start and the end. The goals it checks: kxcat's time at
most sqlite3's, and kxcat's peak memory at most 64 MiB + 32 bytes a model (it holds the
model numbers for the repeat check and the key file, nothing else that grows). It also
checks that the catalog built is the one gen wrote, byte for byte. It is a measurement:
it fails only when a program fails or the files differ, and says whether each goal is met.
--also KXCAT times another kxcat (an earlier build, say) in the same rounds.

  bench/kxcat_build_vs_sqlite.py [--build build] [--n 1000000] [--work DIR] [--runs 3] [--also KXCAT]
"""
import argparse
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys


def timed(cmd, cwd):
    """Wall-clock seconds and peak RSS in KiB of one run, from /usr/bin/time -v."""
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{r.stderr}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", r.stderr).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return seconds, rss


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--n", type=int, default=1000000)
    p.add_argument("--work", default=None)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--also", default=None, help="another kxcat to time in the same rounds")
    args = p.parse_args()
    kxcat = os.path.abspath(os.path.join(args.build, "bin", "kxcat"))
    if not shutil.which("sqlite3"):
        sys.exit("sqlite3 is not installed")
    work = args.work or f"/tmp/kxcat_build_bench_{args.n}"
    os.makedirs(work, exist_ok=True)
    gen = os.path.join(work, "D")
    csv = os.path.join(work, "ac.csv")
    stamp = os.path.join(work, "made")
    if not (os.path.exists(stamp) and open(stamp).read() == str(args.n)):
        print(f"kxcat gen ac {args.n}, kxcat dump", flush=True)
        shutil.rmtree(gen, ignore_errors=True)
        os.makedirs(gen)
        subprocess.run([kxcat, "gen", "ac", str(args.n), gen], check=True, stdout=subprocess.DEVNULL)
        with open(csv, "wb") as f:
            subprocess.run([kxcat, "dump", os.path.join(gen, "AC.DAT")], check=True, stdout=f)
        open(stamp, "w").write(str(args.n))
    out = os.path.join(work, "OUT")
    db = os.path.join(work, "x.db")
    print(f"{args.n} models, CSV {os.path.getsize(csv) / 2**20:.0f} MiB; load average at the start {load()}")

    builds = {"kxcat": kxcat}
    if args.also:
        builds["also"] = os.path.abspath(args.also)
        print(f"also: {builds['also']}")
    runs = {name: [] for name in builds}
    runs["sqlite3"] = []
    for _ in range(args.runs):
        for name, program in builds.items():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            runs[name].append(timed([program, "build", "ac", csv, out], work))
            for ext in ("DAT", "MEM", "K01"):
                if not filecmp.cmp(os.path.join(out, "AC." + ext), os.path.join(gen, "AC." + ext), shallow=False):
                    sys.exit(f"{name}: AC.{ext} built from the dump differs from the one gen wrote")
        if os.path.exists(db):
            os.remove(db)
        runs["sqlite3"].append(timed(["sqlite3", db, ".mode csv", f".import {csv} t"], work))
    print(f"load average at the end {load()}")

    med = {k: (statistics.median(t for t, _ in v), statistics.median(r for _, r in v)) for k, v in runs.items()}
    print(f"{'':10}{'median time':>14}{'median peak RSS':>18}   runs (s)")
    for k, (t, r) in med.items():
        print(f"{k:10}{t:>12.2f} s{r / 1024:>14.1f} MiB   " + " ".join(f"{x:.2f}" for x, _ in runs[k]))
    limit = 64 + 32 * args.n / 2**20
    kt, kr = med["kxcat"]
    st, _ = med["sqlite3"]
    print(f"time: kxcat {kt:.2f} s against sqlite3 {st:.2f} s ({kt / st:.2f} ×): "
          + ("met" if kt <= st else "NOT met"))
    print(f"memory: kxcat {kr / 1024:.1f} MiB against 64 MiB + 32 bytes a model = {limit:.1f} MiB: "
          + ("met" if kr / 1024 <= limit else "NOT met"))


if __name__ == "__main__":
    main()
