#!/usr/bin/env python3
"""The selector's start-up and memory, and kxfind's look-ups, as the catalog grows.

For each size N of --sizes the script makes once, in WORK/N (WORK is --work, default
/tmp/kxscale), a catalog of N AC/DC models and 1,000 DC/DC models with `kxcat gen`, with the
help file of the build beside it. Then, for each size in turn, it runs each of these whole
processes --runs times after one warm-up run, and gives the median and the best wall-clock
time, and the peak resident set size of one more run (from /usr/bin/time):

  start-up    the selector from its start to its first page: `kxplay -C DIR EMPTY`, a script
              with no steps (the selector opens the catalog, loads both tables and shows the
              first page; the script then ends and the selector with it)
  look-up     `kxfind compare FIRST MIDDLE --type ac`: two numbers found through the model
              number's key file and their records read, nothing else of the catalog
  model       `kxfind model FIRST --type ac --format csv`: the number found through the key
              file, then the lists of the models that carry its outputs, which means reading
              every record of the catalog
  not found   `kxfind model TYPED --type ac`: a number that is not in the catalog (the middle
              number without its last digit): the five numbers like it and the 13 near where
              it would sort, also from every record

FIRST is the generator's first model (record 1) and MIDDLE the one of record N / 2: kxcat gen
numbers record i (from 0) "GA-" and the eight hexadecimal digits of i * 0x9E3779B1 mod 2^32.

The goals it checks, each printed as met or not (a measurement: it fails only when a program
fails):
  - start-up at the largest size at most 1.1 x the size ratio times start-up at the size
    before it (11 x from 1M to 10M);
  - the selector's peak memory at each size at most 1.25 x the bytes of the two data files
    + 64 MiB;
  - the look-up at the largest size at most 3 x the look-up at the smallest, and its memory
    the same at every size (within 2 MiB).

  bench/scale.py [--build build] [--sizes 10000,1000000,10000000] [--work DIR] [--runs 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

DC_MODELS = 1000


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def model_number(i):
    return f"GA-{(i * 0x9E3779B1) & 0xFFFFFFFF:08X}"


def make_catalog(kxcat, help_file, n, work):
    cat = os.path.join(work, str(n))
    stamp = os.path.join(cat, "catalog.built")
    if not os.path.exists(stamp):
        shutil.rmtree(cat, ignore_errors=True)
        os.makedirs(cat)
        print(f"kxcat gen ac {n}, kxcat gen dc {DC_MODELS}", flush=True)
        for kind, count in (("ac", n), ("dc", DC_MODELS)):
            subprocess.run([kxcat, "gen", kind, str(count), cat], check=True, stdout=subprocess.DEVNULL)
        open(stamp, "w").close()
    shutil.copyfile(help_file, os.path.join(cat, "KX.HLP"))
    return cat


def run_once(cmd, ok_status):
    """Wall-clock seconds of one whole process, its output thrown away."""
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode not in ok_status:
        sys.exit(f"{' '.join(cmd)} ended with {r.returncode}:\n{r.stderr.decode(errors='replace')}")
    return seconds


def peak_memory(cmd):
    """The peak RSS in KiB of one run, as /usr/bin/time gives it. (A child of this script
    would report this script's own size as its peak: the high-water mark survives exec.)"""
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    return int(r.stderr.strip().splitlines()[-1])


def measure(cmd, runs, ok_status=(0,)):
    run_once(cmd, ok_status)
    times = [run_once(cmd, ok_status) for _ in range(runs)]
    return {"median": statistics.median(times), "best": min(times), "rss": peak_memory(cmd)}


def mib(kib):
    return kib / 1024


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--sizes", default="10000,1000000,10000000")
    p.add_argument("--work", default="/tmp/kxscale")
    p.add_argument("--runs", type=int, default=5)
    args = p.parse_args()
    binaries = os.path.abspath(os.path.join(args.build, "bin"))
    kxcat, kxfind, kxplay = (os.path.join(binaries, b) for b in ("kxcat", "kxfind", "kxplay"))
    help_file = os.path.join(binaries, "KX.HLP")
    for f in (kxcat, kxfind, kxplay, help_file):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing: build first")
    sizes = sorted(int(s) for s in args.sizes.split(","))
    os.makedirs(args.work, exist_ok=True)
    empty = os.path.join(args.work, "empty.kxs")
    open(empty, "w").close()

    print(f"{os.cpu_count()} CPUs; programs from {binaries}; load average at the start {load()}")
    rows = {}
    for n in sizes:
        cat = make_catalog(kxcat, help_file, n, args.work)
        first, middle = model_number(0), model_number(n // 2)
        data_bytes = sum(os.path.getsize(os.path.join(cat, f)) for f in ("AC.DAT", "DC.DAT"))
        rows[n] = {
            "data": data_bytes,
            # kxplay ends with 3 when its script ends before the selector does.
            "start-up": measure([kxplay, "-C", cat, empty], args.runs, (3,)),
            "look-up": measure([kxfind, "-C", cat, "compare", first, middle, "--type", "ac"], args.runs),
            "model": measure([kxfind, "-C", cat, "model", first, "--type", "ac", "--format", "csv"], args.runs),
            # A number that is not there ends kxfind with 1 (none listed).
            "not found": measure([kxfind, "-C", cat, "model", middle[:-1], "--type", "ac"], args.runs, (1,)),
        }
        print(f"{n:,} models measured; load average {load()}", flush=True)

    names = ["start-up", "look-up", "model", "not found"]
    print()
    print(f"{'models':>12} " + " ".join(f"{name + ' (median/best)':>24} {'memory':>10}" for name in names))
    for n in sizes:
        r = rows[n]
        cells = " ".join(f"{r[k]['median'] * 1000:>12.1f} /{r[k]['best'] * 1000:>7.1f} ms {mib(r[k]['rss']):>6.1f} MiB"
                         for k in names)
        print(f"{n:>12,} {cells}")

    def verdict(ok):
        return "met" if ok else "NOT met"

    print()
    if len(sizes) >= 2:
        big, before = sizes[-1], sizes[-2]
        ratio = rows[big]["start-up"]["median"] / rows[before]["start-up"]["median"]
        limit = 1.1 * big / before
        print(f"start-up {big:,} / {before:,}: {ratio:.1f} x (goal <= {limit:.1f} x) {verdict(ratio <= limit)}")
    for n in sizes:
        limit = 1.25 * rows[n]["data"] / 2**20 + 64
        peak = mib(rows[n]["start-up"]["rss"])
        print(f"selector's peak memory at {n:,}: {peak:.0f} MiB (goal <= {limit:.0f} MiB: 1.25 x "
              f"{rows[n]['data'] / 2**20:.0f} MiB of data files + 64) {verdict(peak <= limit)}")
    if len(sizes) >= 2:
        small, big = sizes[0], sizes[-1]
        ratio = rows[big]["look-up"]["median"] / rows[small]["look-up"]["median"]
        print(f"look-up {big:,} / {small:,}: {ratio:.1f} x (goal <= 3 x) {verdict(ratio <= 3)}")
        memories = [mib(rows[n]["look-up"]["rss"]) for n in sizes]
        spread = max(memories) - min(memories)
        print(f"look-up memory: {min(memories):.1f} to {max(memories):.1f} MiB over the sizes "
              f"(goal: the same, within 2 MiB) {verdict(spread <= 2)}")
    print(f"load average at the end {load()}")


if __name__ == "__main__":
    main()
