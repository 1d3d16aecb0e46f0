#!/usr/bin/env python3
"""Benchmark of tarvo2 on generated sources.

Generates each workload with tarvo2_gen at size N and 4N, compiles it with tarvo2
into a file on the working directory's disk, and prints time, throughput, peak
memory, the time of `cat` writing the same bytes, the 4N/N time ratio and the
memory budget. Builds nothing: give it the binaries (defaults under build/).
Python standard library only.
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time

MiB = 1 << 20

# name, N at full size, N for --quick, extra options of tarvo2
WORKLOADS = [
    ("wide", 100000, 5000, []),
    ("long", 1000000, 50000, []),
    ("deep", 100000, 5000, []),
    ("calls", 60, 15, []),
    ("expand", 24000, 1000, ["-expand"]),
    ("repeat", 25000, 2000, []),
    # Assertions whose bounds are N: at 4N the largest bound, 1000000.
    ("timeout", 250000, 10000, []),
    # -sim on a trace of N rows: the arbiter's ten properties; a language of
    # about 3,000 equations; and one as large whose states never repeat.
    ("sim", 1000000, 100000, ["-sim"]),
    ("sim-heavy", 1000000, 100000, ["-sim"]),
    ("sim-worst", 20000, 2000, ["-sim"]),
]

# The source that each -sim workload runs on its trace.
SIM_SOURCES = {"sim": "arbiter.rg", "sim-heavy": "heavy.rg", "sim-worst": "worst.rg"}


def sim_source(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), SIM_SOURCES[name])

# The figures to reach: per workload, the least output throughput (MB/s) and
# the largest ratio to `cat` writing the same bytes; for every workload the
# largest 4N/N ratio and the memory budget per input byte.
MIN_MBPS = {"wide": 250.0, "expand": 300.0, "long": 250.0}
MAX_CAT_RATIO = {"wide": 6.0, "expand": 5.0, "deep": 10.0}
MAX_SCALE_RATIO = 4.4  # every workload: time (cpu, and user time alone) at 4N over N
MAX_CALLS_SECONDS = 0.050
BYTES_PER_INPUT_BYTE = 40  # plus BASE_BUDGET, at N and at 4N
BASE_BUDGET = 64 * MiB
LONG_BYTES_PER_INPUT_BYTE = 12  # long alone: no base
TIMEOUT_BYTES_PER_BOUND = 320  # timeout: a tiny source, one language at a time in memory
SIM_BUDGET = 48 * MiB  # -sim streams its trace: the same at every length
MIN_SCALED_SECONDS = 0.02  # shorter runs at N are not judged on scaling
# Above this load average the figures are judged on cpu time, not wall time.
BUSY_LOAD = 1.0


class RunError(Exception):
    pass


def spawn_and_wait(argv, stdout_path, stderr_path, timeout):
    """Runs argv with stdout and stderr sent to files.

    Returns (wall seconds, exit status, maxrss bytes, cpu seconds: user + system,
    user seconds).

    Linux carries the parent's memory high-water mark into an exec'd child's
    ru_maxrss (posix_spawn shares the runner's memory until the exec), so a peak
    below the runner's own is not seen: `runner_floor` measures that floor. The
    runner never reads large files whole, to keep the floor low.
    """
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666),
        (os.POSIX_SPAWN_OPEN, 2, stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666),
    ]
    lock = threading.Lock()
    state = {"done": False, "killed": False}

    def kill():
        with lock:
            if not state["done"]:
                state["killed"] = True
                os.kill(pid, signal.SIGKILL)

    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    timer = threading.Timer(timeout, kill)
    timer.start()
    # Wait without reaping first, so that the timer can never signal a reused pid.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    elapsed = time.perf_counter() - start
    with lock:
        state["done"] = True
    timer.cancel()
    _, status, rusage = os.wait4(pid, 0)
    if state["killed"]:
        raise RunError("timed out after %g s" % timeout)
    cpu = rusage.ru_utime + rusage.ru_stime
    return (elapsed, os.waitstatus_to_exitcode(status), rusage.ru_maxrss * 1024, cpu,
            rusage.ru_utime)


def runner_floor():
    """The smallest peak that a child can show: what /bin/true shows."""
    _, _, rss, _, _ = spawn_and_wait([shutil.which("true")], os.devnull, os.devnull, 10)
    return rss


def tail_of(path, limit=400):
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - limit))
        data = f.read()
    text = data.decode("utf-8", "replace").strip()
    return text or "(no message)"


class Bench:
    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        self.err = os.path.join(tmp, "stderr.txt")

    def generate(self, name, n):
        """The workload's source, or for -sim its trace."""
        sim = name in SIM_SOURCES
        path = os.path.join(self.tmp, "%s_%d.%s" % (name, n, "csv" if sim else "rg"))
        _, code, _, _, _ = spawn_and_wait(
            [self.args.gen, "trace" if sim else name, str(n), str(self.args.seed)], path,
            self.err, self.args.timeout)
        if code != 0:
            raise RunError("generator failed (%d): %s" % (code, tail_of(self.err)))
        return path

    def compile_once(self, src, out, flags, timeout):
        argv, stdout = tarvo2_argv(self.args.tarvo2, src, out, flags)
        seconds, code, rss, cpu, user = spawn_and_wait(argv, stdout, self.err, timeout)
        if code != 0:
            written = os.path.getsize(out) if os.path.exists(out) else 0
            raise RunError("tarvo2 exited with %d after %.2f s, %d bytes written: %s"
                           % (code, seconds, written, tail_of(self.err)))
        return {"time": seconds, "rss": rss, "cpu": cpu, "user": user}

    def runs_for(self, first_seconds):
        """Fewer repetitions for slow runs."""
        if first_seconds > 30:
            return 1
        if first_seconds > 10:
            return 3
        return self.args.runs

    def compile_runs(self, src, out, flags, timeout, runs=None):
        """Medians of wall, cpu and user time over the runs, their spreads
        (min, max) and the peak memory over the runs."""
        first = self.compile_once(src, out, flags, timeout)
        samples = [first]
        for _ in range((runs or self.runs_for(first["time"])) - 1):
            samples.append(self.compile_once(src, out, flags, timeout))
        r = {"runs": len(samples), "rss": max(x["rss"] for x in samples)}
        for key in ("time", "cpu", "user"):
            values = [x[key] for x in samples]
            r[key] = statistics.median(values)
            r[key + "_spread"] = (min(values), max(values))
        return r

    def cat_median(self, path, runs):
        copy = os.path.join(self.tmp, "cat_copy.lus")
        times, cpus = [], []
        for _ in range(runs):
            seconds, code, _, cpu, _ = spawn_and_wait([self.args.cat, path], copy, self.err,
                                                      self.args.timeout)
            if code != 0:
                raise RunError("cat failed: %s" % tail_of(self.err))
            times.append(seconds)
            cpus.append(cpu)
        os.unlink(copy)
        return statistics.median(times), statistics.median(cpus)

    def run(self, name, n, flags):
        timeout = self.args.timeout
        if name.startswith("calls"):
            timeout = min(timeout, 60)  # done wrong, these take 2^N steps
        r = {"name": name, "n": n, "floor": runner_floor()}
        src = self.generate(name, n)
        out = os.path.join(self.tmp, "%s_%d.lus" % (name, n))
        r["in"] = os.path.getsize(src)
        r["load"] = os.getloadavg()[0]
        r.update(self.compile_runs(src, out, flags, timeout))
        r["out"] = os.path.getsize(out)
        r["largest"] = largest_language(out)
        r["cat"], r["cat_cpu"] = self.cat_median(out, r["runs"])
        os.unlink(out)
        os.unlink(src)
        if self.args.no_scale:
            return r
        try:
            self.run_4n(r, flags, timeout)
        except RunError as e:
            r["error4"] = "at 4N = %d: %s" % (4 * n, e)
        return r

    def run_4n(self, r, flags, timeout):
        name, n = r["name"], r["n"]
        src4 = self.generate(name, 4 * n)
        out4 = os.path.join(self.tmp, "%s_%d.lus" % (name, 4 * n))
        r["in4"] = os.path.getsize(src4)
        runs4 = 1 if r["time"] * 4 > 30 else min(3, self.args.runs)
        r4 = self.compile_runs(src4, out4, flags, max(timeout, 10 * r["time"]), runs4)
        for key in ("time", "cpu", "user", "rss"):
            r[key + "4"] = r4[key]
        r["out4"] = os.path.getsize(out4)
        os.unlink(out4)
        os.unlink(src4)


def tarvo2_argv(tarvo2, src, out, flags):
    """The command line of a run, and where its standard output goes: for
    -sim `src` is the trace, the source is the workload's, and the CSV is the
    output."""
    if flags[:1] == ["-sim"]:
        name = os.path.basename(src).rsplit("_", 1)[0]
        return [tarvo2, "-sim", src, sim_source(name)], out
    return [tarvo2] + flags + ["-o", out, src], os.devnull


def largest_language(path):
    """Bytes of the largest language's block: from one "--n:" line to the next.

    Read in chunks, so that the runner stays small (its size is the floor of the
    peaks it measures)."""
    marker = b"\n--n:"
    largest, prev, offset, carry = 0, -1, 0, b""
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            data = carry + chunk
            base = offset - len(carry)
            pos = data.find(marker)
            while pos >= 0:
                if prev >= 0:
                    largest = max(largest, base + pos - prev)
                prev = base + pos
                pos = data.find(marker, pos + 1)
            carry = data[-(len(marker) - 1):]
            offset += len(chunk)
    if prev >= 0:
        largest = max(largest, offset - prev - 1)
    return largest


def budget_of(r, input_bytes, n):
    """The peak memory allowed for this workload's run at size `n` on `input_bytes`."""
    if r["name"] == "timeout":
        return TIMEOUT_BYTES_PER_BOUND * n + BASE_BUDGET, "320 x N + 64"
    if r["name"] in SIM_SOURCES:
        return SIM_BUDGET, "%d, any length" % (SIM_BUDGET // MiB)
    # long's own budget has no base: it only means something once the input is
    # large enough for the budget to exceed the base (the full and 4N sizes).
    if r["name"] == "long" and LONG_BYTES_PER_INPUT_BYTE * input_bytes > BASE_BUDGET:
        return LONG_BYTES_PER_INPUT_BYTE * input_bytes, "12 x input"
    return BYTES_PER_INPUT_BYTE * input_bytes + BASE_BUDGET, "40 x input + 64"


def judged_on_cpu(r):
    return r["load"] > BUSY_LOAD


def basis(r):
    """The times that judge the figures: cpu times when the machine was busy."""
    if judged_on_cpu(r):
        return r["cpu"], r["cat_cpu"], r.get("cpu4")
    return r["time"], r["cat"], r.get("time4")


def verdicts(r):
    """The figures that this workload misses, as texts."""
    misses = []
    name = r["name"]
    t, cat, t4 = basis(r)
    mbps = r["out"] / MiB / t
    if name in MIN_MBPS and mbps < MIN_MBPS[name]:
        misses.append("%.0f MB/s < %.0f" % (mbps, MIN_MBPS[name]))
    if name in MAX_CAT_RATIO and t > MAX_CAT_RATIO[name] * cat:
        misses.append("%.1f x cat > %.0f" % (t / cat, MAX_CAT_RATIO[name]))
    if "error4" in r:
        misses.append("4N FAILED")
    # Below a few tens of milliseconds rusage's resolution makes ratios noise.
    if t4 is not None and r["cpu"] >= MIN_SCALED_SECONDS:
        if r["cpu4"] > MAX_SCALE_RATIO * r["cpu"]:
            misses.append("4N/N cpu %.2f > %.1f" % (r["cpu4"] / r["cpu"], MAX_SCALE_RATIO))
        if r["user4"] > MAX_SCALE_RATIO * r["user"]:
            misses.append("4N/N user %.2f > %.1f" % (r["user4"] / r["user"], MAX_SCALE_RATIO))
        if not judged_on_cpu(r) and t4 > MAX_SCALE_RATIO * t:
            misses.append("4N/N wall %.2f > %.1f" % (t4 / t, MAX_SCALE_RATIO))
    budget, _ = budget_of(r, r["in"], r["n"])
    if r["rss"] > budget:
        misses.append("peak %.1f MB > budget %.1f MB" % (r["rss"] / MiB, budget / MiB))
    if "rss4" in r:
        budget4, _ = budget_of(r, r["in4"], 4 * r["n"])
        if r["rss4"] > budget4:
            misses.append("peak at 4N %.1f MB > budget %.1f MB"
                          % (r["rss4"] / MiB, budget4 / MiB))
    if name.startswith("calls") and r["time"] > MAX_CALLS_SECONDS:
        misses.append("%.0f ms >= 50 ms" % (r["time"] * 1000))
    return misses


def mb(x):
    return "%.1f" % (x / MiB)


def at_floor(r):
    if r["rss"] > r["floor"] + MiB:
        return ""
    return " (at the runner's floor %s MB: the true peak is at most this)" % mb(r["floor"])


def spread(r, key):
    lo, hi = r[key + "_spread"]
    return "%.4f-%.4f" % (lo, hi)


def ratio(a, b):
    return a / max(b, 1e-6)


def print_report(r):
    budget, how = budget_of(r, r["in"], r["n"])
    print("%s (N=%d)" % (r["name"], r["n"]))
    if judged_on_cpu(r):
        print("  load average %.1f on %d cores: the figures are judged on cpu times"
              % (r["load"], os.cpu_count()))
    print("  input            %12d bytes" % r["in"])
    print("  output           %12d bytes (largest language %d bytes)" % (r["out"], r["largest"]))
    print("  wall time        %12.4f s (median of %d, spread %s s)"
          % (r["time"], r["runs"], spread(r, "time")))
    print("  cpu time         %12.4f s (user + system, spread %s s); user %.4f s"
          % (r["cpu"], spread(r, "cpu"), r["user"]))
    print("  throughput       %12.1f MB/s of output (%.1f MB/s of cpu time)"
          % (r["out"] / MiB / r["time"], r["out"] / MiB / max(r["cpu"], 1e-6)))
    print("  peak memory      %12s MB%s, %.1f bytes per input byte"
          % (mb(r["rss"]), at_floor(r), r["rss"] / max(r["in"], 1)))
    print("  budget           %12s MB (%s MB): %s" % (mb(budget), how,
                                                    "fits" if r["rss"] <= budget else "EXCEEDED"))
    print("  cat of output    %12.4f s (cpu %.4f s); tarvo2 / cat = %.2f wall, %.2f cpu"
          % (r["cat"], r["cat_cpu"], ratio(r["time"], r["cat"]), ratio(r["cpu"], r["cat_cpu"])))
    if "time4" in r:
        budget4, _ = budget_of(r, r["in4"], 4 * r["n"])
        print("  at 4N            %12.4f s; 4N/N = %.2f wall, %.2f cpu, %.2f user (input x%.2f,"
              " output x%.2f)" % (r["time4"], ratio(r["time4"], r["time"]),
                                  ratio(r["cpu4"], r["cpu"]), ratio(r["user4"], r["user"]),
                                  r["in4"] / r["in"], r["out4"] / max(r["out"], 1)))
        print("  peak at 4N       %12s MB, budget %s MB: %s"
              % (mb(r["rss4"]), mb(budget4), "fits" if r["rss4"] <= budget4 else "EXCEEDED"))
    if "error4" in r:
        print("  at 4N            FAILED %s" % r["error4"])
    misses = verdicts(r)
    print("  figures          %s" % ("all met" if not misses else "MISSED: " + "; ".join(misses)))
    sys.stdout.flush()


def print_table(results):
    print()
    print("Figures judged on %s times; wall (cpu) side by side."
          % ("cpu" if any(judged_on_cpu(r) for r in results if "error" not in r) else "wall"))
    print()
    print("| workload | N | input | output | time (cpu) | spread | MB/s (cpu) | x cat (cpu) "
          "| 4N/N (cpu, user) | peak MB N / 4N | B/in | figures |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        if "error" in r:
            print("| %s | %d | | | | | | | | | | FAILED: %s |" % (r["name"], r["n"], r["error"]))
            continue
        misses = verdicts(r)
        scale, peak4 = "-", "-"
        if "time4" in r and r["cpu"] < MIN_SCALED_SECONDS:
            peak4 = mb(r["rss4"])  # too short for a ratio to mean anything
        elif "time4" in r:
            scale = "%.2f (%.2f, %.2f)" % (ratio(r["time4"], r["time"]), ratio(r["cpu4"], r["cpu"]),
                                           ratio(r["user4"], r["user"]))
            peak4 = mb(r["rss4"])
        lo, hi = r["time_spread"]
        print("| %s | %d | %s MB | %s MB | %.3f s (%.3f) | %.3f-%.3f | %.0f (%.0f) | %.1f (%.1f) "
              "| %s | %s / %s | %.1f | %s |" % (
                  r["name"], r["n"], mb(r["in"]), mb(r["out"]), r["time"], r["cpu"], lo, hi,
                  r["out"] / MiB / r["time"], r["out"] / MiB / max(r["cpu"], 1e-3),
                  ratio(r["time"], r["cat"]), ratio(r["cpu"], r["cat_cpu"]), scale, mb(r["rss"]),
                  peak4, r["rss"] / max(r["in"], 1), "met" if not misses else "; ".join(misses)))


# Most instructions per output byte (callgrind, at N/4).
MAX_INSTRUCTIONS_PER_BYTE = {"wide": 20.0}
# -sim, counted at N: most instructions per trace row, and per equation and row.
MAX_INSTRUCTIONS_PER_ROW = {"sim": 600.0}
MAX_INSTRUCTIONS_PER_EQUATION_ROW = {"sim-heavy": 5.0, "sim-worst": None}


def equations_of(tarvo2, source):
    """The equations of a source's nodes: its flows X1, X2, ... and outputs."""
    import re
    import subprocess
    text = subprocess.run([tarvo2, "-os", source], capture_output=True, text=True,
                          check=True).stdout
    return len(re.findall(r"^\s+(?:X\d+|ok) = ", text, re.M))


def count_instructions(args, names):
    """Instructions per output byte of each workload at N/4, counted by
    callgrind: a figure that does not depend on the machine's load."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        print("valgrind not found: no instruction counts")
        return 1
    tmp = tempfile.mkdtemp(prefix=".tarvo2-bench-", dir=os.getcwd())
    failed = False
    try:
        bench = Bench(args, tmp)
        print("| workload | N | output | instructions | per output byte (per row for -sim) | figure |")
        print("|---|---|---|---|---|---|")
        for name, full, quick, flags in WORKLOADS:
            if names and name not in names:
                continue
            sim = name in SIM_SOURCES
            full_n = quick if args.quick else full
            n = args.size or (full_n if sim else max(1, full_n // 4))
            src = bench.generate(name, n)
            out = os.path.join(tmp, "out.lus")
            counts = os.path.join(tmp, "callgrind.out")
            run_argv, stdout = tarvo2_argv(args.tarvo2, src, out, flags)
            argv = [valgrind, "--tool=callgrind", "--callgrind-out-file=" + counts] + run_argv
            _, code, _, _, _ = spawn_and_wait(argv, stdout, bench.err, args.timeout * 50)
            if code != 0:
                raise RunError("callgrind run failed (%d): %s" % (code, tail_of(bench.err)))
            total = callgrind_total(counts)
            if sim:
                # Per row; for the heavy workload per equation and row.
                per, unit = total / n, "row"
                limit = MAX_INSTRUCTIONS_PER_ROW.get(name)
                if name in MAX_INSTRUCTIONS_PER_EQUATION_ROW:  # None: shown, not judged
                    eqs = equations_of(args.tarvo2, sim_source(name))
                    per, unit = total / n / eqs, "equation and row (%d equations)" % eqs
                    limit = MAX_INSTRUCTIONS_PER_EQUATION_ROW[name]
            else:
                per, unit = total / max(os.path.getsize(out), 1), "output byte"
                limit = MAX_INSTRUCTIONS_PER_BYTE.get(name)
            verdict = "-" if limit is None else ("met" if per <= limit else
                                                 "%.1f > %.0f" % (per, limit))
            failed = failed or (limit is not None and per > limit)
            print("| %s | %d | %s MB | %d | %.1f per %s | %s |"
                  % (name, n, mb(os.path.getsize(out)), total, per, unit, verdict))
            for path in (src, out, counts):
                os.unlink(path)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RunError("no total in %s" % path)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tarvo2", default="build/tarvo2", help="compiler (default build/tarvo2)")
    p.add_argument("--gen", default="build/bench/tarvo2_gen",
                   help="generator (default build/bench/tarvo2_gen)")
    p.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    p.add_argument("--only", action="append", default=[], metavar="WORKLOAD",
                   help="run only this workload (may repeat, or a comma list)")
    p.add_argument("--size", type=int, help="N for the chosen workloads instead of the default")
    p.add_argument("--runs", type=int, default=5, help="repetitions of fast runs (default 5)")
    p.add_argument("--seed", type=int, default=1, help="seed of the generator (default 1)")
    p.add_argument("--timeout", type=float, default=600, help="seconds per run (default 600)")
    p.add_argument("--no-scale", action="store_true", help="skip the runs at 4N")
    p.add_argument("--keep", action="store_true", help="keep the temporary directory")
    p.add_argument("--instructions", action="store_true",
                   help="count instructions per output byte with callgrind at N/4 instead")
    args = p.parse_args()

    names = [w for arg in args.only for w in arg.split(",") if w]
    known = [w[0] for w in WORKLOADS]
    for w in names:
        if w not in known:
            p.error("unknown workload %r (one of %s)" % (w, ", ".join(known)))
    for tool in (args.tarvo2, args.gen):
        if not os.access(tool, os.X_OK):
            p.error("%s is not an executable; build first (see bench/README.md)" % tool)
    args.tarvo2 = os.path.abspath(args.tarvo2)
    args.gen = os.path.abspath(args.gen)
    args.cat = shutil.which("cat")
    args.runs = max(1, args.runs)

    if args.instructions:
        return count_instructions(args, names)
    # The outputs go to the working directory's disk, like a user's compilation.
    tmp = tempfile.mkdtemp(prefix=".tarvo2-bench-", dir=os.getcwd())
    print("tarvo2: %s\ntemporary directory: %s\n" % (args.tarvo2, tmp))
    results = []
    try:
        bench = Bench(args, tmp)
        for name, full, quick, flags in WORKLOADS:
            if names and name not in names:
                continue
            n = args.size or (quick if args.quick else full)
            try:
                r = bench.run(name, n, flags)
                print_report(r)
            except RunError as e:
                r = {"name": name, "n": n, "error": str(e)}
                print("%s (N=%d)\n  FAILED: %s" % (name, n, e))
            results.append(r)
            print()
    finally:
        if args.keep:
            print("kept %s" % tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    print_table(results)
    return 1 if any("error" in r or verdicts(r) for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
