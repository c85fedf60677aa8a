#!/usr/bin/env python3
"""Every system call of the tools' main jobs failed in turn, end to end.

Each job runs once under `strace -f -c` to count its calls of each system call the file
layer and the tools make; then once for each of those calls with that call failing
(`strace -e inject=SYSCALL:error=E:when=N`): EIO, ENOSPC on writes, EINTR, and a short
read (a read returning 0 there: the file ended early). The calls the dynamic loader and
the start-up make before main() (counted by a run of `--version`) are left alone.

Each run must end one of two ways:
  - as the reference run did: the same exit status, stdout and files;
  - as the job documents a failure: its error status, a message on stderr beginning with
    the tool's name, and the files of the catalog directory each as they were before or as
    the reference run left them, the whole set from one of the two, nothing left behind.
Never a death by a signal, a hang (each run has a time limit), or a sanitizer report. The
selector (through kxplay, whose key script the critical-error window then reads) may also
end with 71 (Abort in the window: the script's "a"), 3 (the script ran out in a window or
under a message that took its keys), 255 (its error report), 2 (kxplay could not read its
script), or as without the fault with a beep more (a help topic it could not read is not
shown). A hard error (EIO on a read or write of an open file) must show the window: it ends
with 71 or 3.

  fault_sweep.py [--full] [--jobs N] [--only JOB]     KX_BIN names the build directory

Without --full each system call is failed at no more than 24 of its calls, spread over
all of them (the first and the last always); --full fails every one. Exit 0 when every run
ended as it should, 1 otherwise, with each problem on stderr.
"""

import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile

BIN = os.path.join(os.environ.get("KX_BIN", ""), "bin")
SRC = os.environ.get("KX_SRC") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TIMEOUT = 20  # seconds a run may take under strace

CATALOG = ["AC.DAT", "AC.MEM", "AC.K01", "DC.DAT", "DC.MEM", "DC.K01", "KX.HLP"]

KEYS = """Enter Enter Enter
"a" Enter "s" "1" Enter
snap:list Enter
snap:comments Enter
snap:dimensions Enter
snap:info Esc
snap:back Esc Esc Esc Esc Esc Esc
snap:exit "y"
"""

# The faults of each system call: (name, strace inject expression after the syscall).
READ_FAULTS = [("EIO", "error=EIO"), ("EINTR", "error=EINTR"), ("short", "retval=0")]
WRITE_FAULTS = [("EIO", "error=EIO"), ("ENOSPC", "error=ENOSPC"), ("EINTR", "error=EINTR")]
SYSCALLS = {
    "openat": [("EIO", "error=EIO"), ("EINTR", "error=EINTR")],
    "read": READ_FAULTS,
    "pread64": READ_FAULTS,
    "write": WRITE_FAULTS,
    "pwrite64": WRITE_FAULTS,
    "close": [("EIO", "error=EIO"), ("EINTR", "error=EINTR")],
    "fsync": [("EIO", "error=EIO")],
    "fdatasync": [("EIO", "error=EIO")],
    "rename": [("EIO", "error=EIO")],
    "renameat2": [("EIO", "error=EIO")],
    "linkat": [("EIO", "error=EIO")],
    "unlink": [("EIO", "error=EIO")],
    "ftruncate": [("EIO", "error=EIO")],
}

# LeakSanitizer cannot run under ptrace; the rest of the sanitizers can, and a sanitized
# build's reports are looked for on stderr.
ENV = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"])))

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer")


def edited_ac_csv():
    """The sample AC source with one rating changed: a build over the sample changes it."""
    with open(os.path.join(SRC, "data", "catalog", "AC.csv"), encoding="utf-8") as f:
        text = f.read()
    row = "\nQSD-40-512,+,5,4.80,"
    assert row in text, "the sample AC source has no QSD-40-512 row"
    return text.replace(row, "\nQSD-40-512,+,5,4.90,", 1)


def help_sources():
    folder = os.path.join(SRC, "data", "help")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".help"))


class Job:
    def __init__(self, name, tool, args, failure_statuses, prepare=None, selector=False):
        self.name = name
        self.tool = tool
        self.args = args  # with {cat} and {work} for the run's directories
        self.failure_statuses = failure_statuses
        self.prepare = prepare
        self.selector = selector


def prepare_edition(work):
    with open(os.path.join(work, "new.csv"), "w", encoding="utf-8") as f:
        f.write(edited_ac_csv())


def prepare_new_catalog(work):
    prepare_edition(work)
    os.mkdir(os.path.join(work, "new"))
    subprocess.run([os.path.join(BIN, "kxcat"), "build", "ac", os.path.join(work, "new.csv"), os.path.join(work, "new")],
                   check=True, stdout=subprocess.DEVNULL)


def prepare_keys(work):
    with open(os.path.join(work, "keys"), "w", encoding="utf-8") as f:
        f.write(KEYS)


JOBS = [
    Job("selector", "kxplay", ["-C", "{cat}", "{work}/keys"], [], prepare_keys, selector=True),
    Job("kxfind_search", "kxfind", ["-C", "{cat}", "ac", "--tech", "S", "--out", "+5", "--out", "+12"], [3]),
    Job("kxfind_lookup", "kxfind", ["-C", "{cat}", "model", "QSD-40-512"], [3]),
    # kxcat: 1 a problem, 3 an output that cannot be written (or another unexpected failure).
    Job("kxcat_build", "kxcat", ["build", "ac", "{work}/new.csv", "{cat}"], [1, 3], prepare_edition),
    Job("kxcat_reindex", "kxcat", ["reindex", "{cat}/AC.DAT"], [1, 3]),
    Job("kxcat_dump", "kxcat", ["dump", "{cat}/AC.DAT"], [1, 3]),
    Job("kxcat_diff", "kxcat", ["diff", "{cat}/AC.DAT", "{work}/new/AC.DAT"], [3], prepare_new_catalog),
    Job("kxcat_check", "kxcat", ["check", "{cat}/DC.DAT"], [1, 3]),
    Job("kxhelp_build", "kxhelp", ["build"] + help_sources() + ["-o", "{cat}/KX.HLP", "--planar"], [1, 3]),
]


def files_of(folder):
    """The files of a folder by name, but for a build lock file (.AC.lock): it holds no part
    of a catalog, and one its holder could not remove is taken again by the next build."""
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            if n.endswith(".lock"):
                continue
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, folder)] = f.read()
    return out


class Run:
    def __init__(self, status, out, err, files, timed_out=False):
        self.status, self.out, self.err, self.files, self.timed_out = status, out, err, files, timed_out


def run_job(job, strace_args, template_files):
    """Runs the job in a fresh directory under strace with strace_args; its Run."""
    work = tempfile.mkdtemp(prefix="kxsweep.")
    try:
        cat = os.path.join(work, "cat")
        os.mkdir(cat)
        for n in CATALOG:
            shutil.copy2(os.path.join(BIN, n), cat)
        if job.prepare:
            for name, data in template_files.items():
                p = os.path.join(work, name)
                os.makedirs(os.path.dirname(p), exist_ok=True)
                with open(p, "wb") as f:
                    f.write(data)
        args = [a.replace("{cat}", cat).replace("{work}", work) for a in job.args]
        cmd = ["strace", "-f", "-qq", "-o", os.path.join(work, "strace.log")] + strace_args + [os.path.join(BIN, job.tool)] + args
        env = dict(ENV, KX_CATALOG=cat, HOME=work, XDG_DATA_HOME=os.path.join(work, "xdg"))
        p = subprocess.Popen(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True)
        timed_out = False
        try:
            out, err = p.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, err = p.communicate()
            timed_out = True
        files = files_of(cat)
        files.pop("TAVORIN.DMP", None)
        mark = cat.encode()
        return Run(p.returncode, out.replace(mark, b"CAT").replace(work.encode(), b"WORK"),
                   err.replace(mark, b"CAT").replace(work.encode(), b"WORK"), files, timed_out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def count_calls(job, template_files, extra=None):
    """The calls of each swept system call in one run of the job (with extra: of the tool
    with those arguments instead): {syscall: count}."""
    work = tempfile.mkdtemp(prefix="kxcount.")
    try:
        log = os.path.join(work, "count")
        cat = os.path.join(work, "cat")
        os.mkdir(cat)
        for n in CATALOG:
            shutil.copy2(os.path.join(BIN, n), cat)
        for name, data in template_files.items():
            p = os.path.join(work, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        args = extra if extra is not None else [a.replace("{cat}", cat).replace("{work}", work) for a in job.args]
        subprocess.run(["strace", "-f", "-qq", "-c", "-o", log, "-e", "trace=" + ",".join(SYSCALLS), os.path.join(BIN, job.tool)] + args,
                       cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT,
                       env=dict(ENV, KX_CATALOG=cat, HOME=work, XDG_DATA_HOME=os.path.join(work, "xdg")))
        counts = {}
        with open(log, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[-1] in SYSCALLS:
                    # % time, seconds, usecs/call, calls, [errors], syscall
                    counts[parts[-1]] = int(parts[3])
        return counts
    finally:
        shutil.rmtree(work, ignore_errors=True)


def spread(first, last, limit):
    """At most limit of the numbers first..last, evenly spread, both ends included."""
    n = last - first + 1
    if n <= 0:
        return []
    if limit is None or n <= limit:
        return list(range(first, last + 1))
    return sorted({first + round(i * (n - 1) / (limit - 1)) for i in range(limit)})


def beeps(out):
    for line in out.decode(errors="replace").splitlines():
        if line.startswith("beeps "):
            return int(line.split()[1])
    return 0


def judge(job, syscall, fault, ref, before, r):
    """The run's outcome: ('same' | 'failed' | 'window' | 'beeped', None) or ('problem', why)."""
    err = r.err.decode(errors="replace")
    if r.timed_out:
        return "problem", "did not end within %d s" % TIMEOUT
    # A sanitized build's runtime probes memory with write() and checks the errno it gets:
    # the fault hit the sanitizer's own call, not the program's.
    if "SanitizerTool: CHECK failed" in err and "write_errno" in err:
        return "sanitizer", None
    if r.status < 0 or r.status >= 128 and not (job.selector and r.status == 255):
        return "problem", "ended with status %d (a signal?); stderr: %s" % (r.status, err[-300:])
    if any(m in err for m in SANITIZER_MARKS):
        return "problem", "a sanitizer report: " + err[-600:]
    # A build whose new catalog is in place but whose old files and journal cannot be
    # removed says so and ends with 1: the next build finishes it.
    cleanup_left = job.tool == "kxcat" and r.status == 1 and "cannot be removed" in err and "next kxcat build finishes" in err
    if r.files != before and r.files != ref.files and not cleanup_left:
        for name in sorted(set(r.files) | set(before) | set(ref.files)):
            now, old, new = r.files.get(name), before.get(name), ref.files.get(name)
            if now is not None and old is None and new is None:
                return "problem", "%s left behind (status %d)" % (name, r.status)
            if now is not None and now != old and now != new:
                return "problem", "%s is neither its old nor its new bytes (status %d)" % (name, r.status)
            if now is None and old is not None and new is not None:
                return "problem", "%s is gone (status %d)" % (name, r.status)
        return "problem", "the catalog files are a mix of old and new (%s)" % ", ".join(sorted(r.files))
    if r.status == ref.status and r.out == ref.out and r.files == ref.files:
        return "same", None
    if fault == "EINTR":
        return "problem", "an interrupted %s was not made again: status %d; stderr: %s" % (syscall, r.status, err[-300:])
    if job.selector:
        # A hard error shows the critical-error window, which then reads the script's keys:
        # its "a" is Abort (71), or the script runs out there (3).
        hard = fault == "EIO" and syscall in ("pread64", "pwrite64")
        if hard:
            if r.status in (71, 3):
                return "window", None
            return "problem", "a hard error ended with status %d, not 71 (Abort) or 3 (the script ran out)" % r.status
        if r.status == 255 or (r.status == 2 and err.startswith("kxplay: cannot read")):
            return "failed", None
        # Its screens could not all be written out: said, with kxplay's status 2.
        if r.status == 2 and err.startswith("kxplay: cannot write the output: "):
            return "failed", None
        # A message about the failure waited for a key: the script's keys went out of step
        # with the screens and ran out.
        if r.status == 3:
            return "window", None
        if fault == "short" and syscall == "read":
            return "failed", None  # the script itself read short: fewer keys played
        # A help topic that cannot be read is not shown: the selector beeps instead.
        if r.status == ref.status and beeps(r.out) > beeps(ref.out):
            return "beeped", None
        return "problem", "ended with status %d and other screens; stderr: %s" % (r.status, err[-300:])
    # The data file cannot be opened for writing: the catalog is checked read-only, as the
    # selector would open it, and the note says the selector stops with FILE OPENED READ-ONLY.
    if job.name == "kxcat_check" and syscall == "openat" and r.status == 0 and "can be opened for reading only" in err:
        return "failed", None
    if r.status not in job.failure_statuses:
        return "problem", "status %d (without the fault %d); stderr: %s" % (r.status, ref.status, err[-300:])
    if not err.startswith(job.tool + ": "):
        return "problem", "failed without a message of its own; stderr: " + err[-300:]
    if r.files != before and r.files != ref.files and not cleanup_left:
        return "problem", "failed, and the files changed"
    return "failed", None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--full", action="store_true", help="fail every call, not a spread of them")
    ap.add_argument("--jobs", type=int, default=2, help="runs at a time (default 2)")
    ap.add_argument("--only", action="append", help="only this job (repeatable)")
    opts = ap.parse_args()
    if not os.path.isdir(BIN):
        print("fault_sweep: KX_BIN must name the build directory", file=sys.stderr)
        return 1
    if shutil.which("strace") is None:
        print("fault_sweep: strace is not installed; install it to run this test", file=sys.stderr)
        return 1
    limit = None if opts.full else 24
    problems = []
    totals = {}
    for job in JOBS:
        if opts.only and job.name not in opts.only:
            continue
        # The job's other inputs, made once and copied into each run's directory.
        template_files = {}
        if job.prepare:
            scratch = tempfile.mkdtemp(prefix="kxprep.")
            try:
                job.prepare(scratch)
                template_files = files_of(scratch)
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
        startup = count_calls(job, template_files, extra=["--version"])
        startup.pop("write", None)  # the version line: the loader writes nothing
        counts = count_calls(job, template_files)
        ref = run_job(job, [], template_files)
        before = {}
        for n in CATALOG:
            with open(os.path.join(BIN, n), "rb") as f:
                before[n] = f.read()
        expected = 1 if job.name == "kxcat_diff" else 0
        if ref.status != expected or ref.timed_out:
            problems.append("%s: the run without a fault ended with %d: %s" % (job.name, ref.status, ref.err.decode(errors="replace")))
            continue
        runs = []
        for syscall, faults in SYSCALLS.items():
            first = startup.get(syscall, 0) + 1
            for n in spread(first, counts.get(syscall, 0), limit):
                for fault, expr in faults:
                    runs.append((syscall, fault, n, ["-e", "inject=%s:%s:when=%d" % (syscall, expr, n)]))
        tally = {"same": 0, "failed": 0, "window": 0, "beeped": 0, "sanitizer": 0, "problem": 0}
        with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            results = pool.map(lambda planned: (planned, run_job(job, planned[3], template_files)), runs)
            for (syscall, fault, n, _), r in results:
                kind, why = judge(job, syscall, fault, ref, before, r)
                tally[kind] += 1
                if kind == "problem":
                    problems.append("%s: %s %s at call %d: %s" % (job.name, syscall, fault, n, why))
        swept = ", ".join("%s %d" % (s, max(0, counts.get(s, 0) - startup.get(s, 0))) for s in SYSCALLS if counts.get(s, 0) > startup.get(s, 0))
        print("fault_sweep: %s: calls after start-up: %s; %d runs: %d as without the fault, %d failed as documented, "
              "%d ended in the critical-error window, %d beeped for a help topic not shown, %d hit the sanitizer's "
              "own call, %d problems" %
              (job.name, swept, len(runs), tally["same"], tally["failed"], tally["window"], tally["beeped"],
               tally["sanitizer"], tally["problem"]))
        for k, v in tally.items():
            totals[k] = totals.get(k, 0) + v
    print("fault_sweep: in all %d runs: %s" % (sum(totals.values()), ", ".join("%s %d" % kv for kv in totals.items())))
    for p in problems:
        print("fault_sweep: PROBLEM: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
