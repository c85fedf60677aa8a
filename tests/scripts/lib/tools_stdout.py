#!/usr/bin/env python3
"""The tools' standard output failing or interrupted, for each of their main jobs.

With stdout on /dev/full a job exits with its tool's status for an output that cannot be
written (3; kxplay 2) and says so once on stderr, "TOOL: cannot write the output: No space
left on device", its other messages those of an undisturbed run. With a write to stdout
interrupted by a signal (EINTR injected by strace on the first, a middle and the last of
them, three times over each), the job's output, messages and status are those of an
undisturbed run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN = os.path.abspath(os.path.join(os.environ.get("KX_BIN", "build"), "bin"))
SRC = os.environ.get("KX_SRC") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TIMEOUT = 60  # seconds a run may take under strace
CATALOG = ["AC.DAT", "AC.MEM", "AC.K01", "DC.DAT", "DC.MEM", "DC.K01", "KX.HLP"]
FULL_MESSAGE = "cannot write the output: No space left on device"
# LeakSanitizer cannot run under ptrace.
ENV = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"])))

KEYS = 'Enter Enter Enter\n"a" Enter "s" "1" Enter\nsnap:list Enter\nsnap:comments Esc Esc Esc Esc Esc Esc\nsnap:exit "y"\n'


def kxcat(*args, cwd=None):
    subprocess.run([os.path.join(BIN, "kxcat")] + list(args), check=True, stdout=subprocess.DEVNULL, cwd=cwd)


def prepare_edition(work):
    """new/AC.DAT: the sample AC catalog with one rating changed."""
    with open(os.path.join(SRC, "data", "catalog", "AC.csv"), encoding="utf-8") as f:
        text = f.read()
    row = "\nQSD-40-512,+,5,4.80,"
    assert row in text, "the sample AC source has no QSD-40-512 row"
    with open(os.path.join(work, "new.csv"), "w", encoding="utf-8") as f:
        f.write(text.replace(row, "\nQSD-40-512,+,5,4.90,", 1))
    os.mkdir(os.path.join(work, "new"))
    kxcat("build", "ac", os.path.join(work, "new.csv"), os.path.join(work, "new"))


def prepare_keys(work):
    with open(os.path.join(work, "keys"), "w", encoding="utf-8") as f:
        f.write(KEYS)


def prepare_big(work):
    """big/: a generated AC catalog whose dump and listings take several MiB."""
    os.mkdir(os.path.join(work, "big"))
    kxcat("gen", "ac", "60000", os.path.join(work, "big"))


# (name, tool, arguments with {cat} and {work}, preparation)
JOBS = [
    ("kxfind_table", "kxfind", ["-C", "{cat}", "ac", "--tech", "S", "--out", "+5", "--out", "+12"], None),
    ("kxfind_csv", "kxfind", ["-C", "{cat}", "ac", "--tech", "S", "--out", "+5", "--format", "csv", "--near-misses"], None),
    ("kxfind_json", "kxfind", ["-C", "{cat}", "ac", "--tech", "S", "--out", "+5", "--format", "json"], None),
    ("kxfind_dc", "kxfind", ["-C", "{cat}", "dc", "--input", "24", "--out", "+5"], None),
    ("kxfind_lookup", "kxfind", ["-C", "{cat}", "model", "QSD-40-512"], None),
    ("kxfind_not_found", "kxfind", ["-C", "{cat}", "model", "QSD-40"], None),
    ("kxfind_compare", "kxfind", ["-C", "{cat}", "compare", "QSD-40-512", "QSD-40-515"], None),
    ("kxfind_models", "kxfind", ["-C", "{cat}", "models", "Q*"], None),
    ("kxfind_help", "kxfind", ["--help"], None),
    ("kxfind_big_csv", "kxfind", ["-C", "{work}/big", "ac", "--tech", "S", "--out", "+5", "--format", "csv"], prepare_big),
    ("kxfind_big_json", "kxfind", ["-C", "{work}/big", "ac", "--tech", "S", "--out", "+5", "--format", "json"], prepare_big),
    ("kxfind_big_table", "kxfind", ["-C", "{work}/big", "ac", "--tech", "S", "--out", "+5"], prepare_big),
    ("kxcat_dump", "kxcat", ["dump", "{cat}/AC.DAT"], None),
    ("kxcat_big_dump", "kxcat", ["dump", "{work}/big/AC.DAT"], prepare_big),
    ("kxcat_check", "kxcat", ["check", "{cat}/DC.DAT"], None),
    ("kxcat_diff", "kxcat", ["diff", "{cat}/AC.DAT", "{work}/new/AC.DAT"], prepare_edition),
    ("kxcat_diff_csv", "kxcat", ["diff", "--format", "csv", "{cat}/AC.DAT", "{work}/new/AC.DAT"], prepare_edition),
    ("kxcat_reindex", "kxcat", ["reindex", "{cat}/AC.DAT"], None),
    ("kxcat_build", "kxcat", ["build", "ac", os.path.join(SRC, "data", "catalog", "AC.csv"), "{work}/built"], None),
    ("kxcat_template", "kxcat", ["template", "dc"], None),
    ("kxcat_gen", "kxcat", ["gen", "dc", "50", "{work}/gen"], None),
    ("kxcat_help", "kxcat", ["--help"], None),
    ("kxhelp_list", "kxhelp", ["list", "{cat}/KX.HLP"], None),
    ("kxhelp_show", "kxhelp", ["show", "{cat}/KX.HLP", "DERATE"], None),
    ("kxhelp_help", "kxhelp", ["--help"], None),
    ("kxplay", "kxplay", ["-C", "{cat}", "{work}/keys"], prepare_keys),
]
FAILURE_STATUS = {"kxfind": 3, "kxcat": 3, "kxhelp": 3, "kxplay": 2}


class Run:
    def __init__(self, status, out, err, trace):
        self.status, self.out, self.err, self.trace = status, out, err, trace


def run_job(job, stdout_path=None, strace_args=None):
    """The job in a fresh folder with a copy of the sample catalog: stdout into a pipe, or
    into stdout_path; under strace with strace_args when given (its log in Run.trace)."""
    name, tool, args, prepare = job
    work = tempfile.mkdtemp(prefix="kxstdout.")
    try:
        cat = os.path.join(work, "cat")
        os.mkdir(cat)
        for n in CATALOG:
            shutil.copy2(os.path.join(BIN, n), cat)
        if prepare:
            prepare(work)
        for d in ("built", "gen"):
            if "{work}/" + d in args:
                os.mkdir(os.path.join(work, d))
        args = [a.replace("{cat}", cat).replace("{work}", work) for a in args]
        cmd = [os.path.join(BIN, tool)] + args
        log = os.path.join(work, "strace.log")
        if strace_args is not None:
            cmd = ["strace", "-f", "-qq", "-o", log] + strace_args + cmd
        out_file = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
        try:
            p = subprocess.run(cmd, cwd=work, stdout=out_file, stderr=subprocess.PIPE, env=dict(ENV, HOME=work),
                               timeout=TIMEOUT)
        finally:
            if stdout_path:
                out_file.close()
        trace = ""
        if strace_args is not None:
            with open(log, encoding="utf-8", errors="replace") as f:
                trace = f.read()
        mark = work.encode()
        return Run(p.returncode, (p.stdout or b"").replace(mark, b"WORK"), p.stderr.replace(mark, b"WORK"), trace)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def stdout_writes(trace):
    """The numbers (from 1, as strace counts them for `when`) of the main thread's write
    calls that write to descriptor 1."""
    main_pid, count, numbers = None, 0, []
    for line in trace.splitlines():
        m = re.match(r"(\d+) +write\((\d+),", line)
        if not m:
            continue
        if main_pid is None:
            main_pid = m.group(1)
        if m.group(1) != main_pid:
            continue
        count += 1
        if m.group(2) == "1":
            numbers.append(count)
    return numbers


def main():
    if not os.path.isdir(BIN):
        print("tools_stdout: KX_BIN must name the build directory", file=sys.stderr)
        return 1
    have_strace = shutil.which("strace") is not None
    if not have_strace:
        print("tools_stdout: strace is not installed: EINTR is not injected (only /dev/full is tried)")
    problems = []
    for job in JOBS:
        name, tool = job[0], job[1]
        ref = run_job(job)
        if not ref.out:
            problems.append("%s: wrote nothing undisturbed (status %d): %s" % (name, ref.status, ref.err[-300:]))
            continue
        # The output cannot be written: the tool's status and its one line.
        full = run_job(job, stdout_path="/dev/full")
        err = full.err.decode(errors="replace").splitlines()
        said = [line for line in err if FULL_MESSAGE in line]
        if full.status != FAILURE_STATUS[tool]:
            problems.append("%s on /dev/full: status %d, want %d" % (name, full.status, FAILURE_STATUS[tool]))
        if said != ["%s: %s" % (tool, FULL_MESSAGE)]:
            problems.append("%s on /dev/full: said %r, want the one line %r" % (name, said, "%s: %s" % (tool, FULL_MESSAGE)))
        others = [line for line in err if FULL_MESSAGE not in line]
        ref_err = ref.err.decode(errors="replace").splitlines()
        if any(line not in ref_err for line in others):
            problems.append("%s on /dev/full: other messages than undisturbed: %r" % (name, others))
        if not have_strace:
            continue
        # A write to stdout interrupted, three times over: done all the same.
        traced = run_job(job, strace_args=["-e", "trace=write"])
        numbers = stdout_writes(traced.trace)
        if not numbers:
            problems.append("%s: no write to stdout seen under strace" % name)
            continue
        for n in sorted({numbers[0], numbers[len(numbers) // 2], numbers[-1]}):
            r = run_job(job, strace_args=["-e", "trace=write", "-e", "inject=write:error=EINTR:when=%d..%d" % (n, n + 2)])
            hit = [line for line in r.trace.splitlines() if "(INJECTED)" in line]
            if len(hit) != 3 or not all(re.match(r"\d+ +write\(1, .*EINTR", line) for line in hit):
                problems.append("%s: EINTR at write %d did not hit stdout three times: %r" % (name, n, hit[:3]))
            if (r.status, r.out, r.err) != (ref.status, ref.out, ref.err):
                why = "status %d, want %d" % (r.status, ref.status) if r.status != ref.status else (
                    "%d bytes of output, want %d" % (len(r.out), len(ref.out)) if r.out != ref.out else
                    "stderr %r, want %r" % (r.err[-300:], ref.err[-300:]))
                problems.append("%s: EINTR on write %d (stdout has %d writes): %s" % (name, n, len(numbers), why))
        print("%s: /dev/full status %d with its line; EINTR on writes %s: as undisturbed" % (
            name, full.status, sorted({numbers[0], numbers[len(numbers) // 2], numbers[-1]})))
    for p in problems:
        print("FAIL: " + p)
    if problems:
        return 1
    print("tools_stdout: %d jobs: /dev/full said once with the failure status, EINTR on stdout lost nothing" % len(JOBS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
