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
]

# The figures to reach.
MIN_MBPS = 150.0  # wide and expand, output written to a file
MAX_CAT_RATIO = 10.0  # wide and expand
MAX_SCALE_RATIO = 4.6  # every workload: time at 4N over time at N
MAX_CALLS_SECONDS = 0.050
BYTES_PER_INPUT_BYTE = 40
BASE_BUDGET = 64 * MiB


class RunError(Exception):
    pass


def spawn_and_wait(argv, stdout_path, stderr_path, timeout):
    """Runs argv with stdout and stderr sent to files.

    Returns (wall seconds, exit status, maxrss bytes, cpu seconds: user + system).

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
    return elapsed, os.waitstatus_to_exitcode(status), rusage.ru_maxrss * 1024, cpu


def runner_floor():
    """The smallest peak that a child can show: what /bin/true shows."""
    _, _, rss, _ = spawn_and_wait([shutil.which("true")], os.devnull, os.devnull, 10)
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
        path = os.path.join(self.tmp, "%s_%d.rg" % (name, n))
        _, code, _, _ = spawn_and_wait(
            [self.args.gen, name, str(n), str(self.args.seed)], path, self.err, self.args.timeout)
        if code != 0:
            raise RunError("generator failed (%d): %s" % (code, tail_of(self.err)))
        return path

    def compile_once(self, src, out, flags, timeout):
        argv = [self.args.tarvo2] + flags + ["-o", out, src]
        seconds, code, rss, cpu = spawn_and_wait(argv, os.devnull, self.err, timeout)
        if code != 0:
            written = os.path.getsize(out) if os.path.exists(out) else 0
            raise RunError("tarvo2 exited with %d after %.2f s, %d bytes written: %s"
                           % (code, seconds, written, tail_of(self.err)))
        return seconds, rss, cpu

    def runs_for(self, first_seconds):
        """Fewer repetitions for slow runs."""
        if first_seconds > 30:
            return 1
        if first_seconds > 10:
            return 3
        return self.args.runs

    def compile_median(self, src, out, flags, timeout):
        """(median seconds, peak rss over the runs, number of runs, median cpu seconds)."""
        seconds, rss, cpu = self.compile_once(src, out, flags, timeout)
        times, peak, cpus = [seconds], rss, [cpu]
        for _ in range(self.runs_for(seconds) - 1):
            seconds, rss, cpu = self.compile_once(src, out, flags, timeout)
            times.append(seconds)
            cpus.append(cpu)
            peak = max(peak, rss)
        return statistics.median(times), peak, len(times), statistics.median(cpus)

    def cat_median(self, path, runs):
        copy = os.path.join(self.tmp, "cat_copy.lus")
        times, cpus = [], []
        for _ in range(runs):
            seconds, code, _, cpu = spawn_and_wait([self.args.cat, path], copy, self.err,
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
        r["time"], r["rss"], r["runs"], r["cpu"] = self.compile_median(src, out, flags, timeout)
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
        times4, cpus4, rss4 = [], [], 0
        for _ in range(runs4):
            seconds, rss, cpu = self.compile_once(src4, out4, flags, max(timeout, 10 * r["time"]))
            times4.append(seconds)
            cpus4.append(cpu)
            rss4 = max(rss4, rss)
        r["time4"] = statistics.median(times4)
        r["cpu4"] = statistics.median(cpus4)
        r["out4"] = os.path.getsize(out4)
        r["rss4"] = rss4
        os.unlink(out4)
        os.unlink(src4)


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


def budget_of(r):
    if r["name"] == "expand":
        return 4 * r["largest"] + BASE_BUDGET, "4 x largest language + 64"
    return BYTES_PER_INPUT_BYTE * r["in"] + BASE_BUDGET, "40 x input + 64"


def verdicts(r):
    """The figures that this workload misses, as texts."""
    misses = []
    mbps = r["out"] / MiB / r["time"]
    if r["name"] in ("wide", "expand"):
        if mbps < MIN_MBPS:
            misses.append("%.0f MB/s < %.0f" % (mbps, MIN_MBPS))
        if r["time"] > MAX_CAT_RATIO * r["cat"]:
            misses.append("%.1f x cat > %.0f" % (r["time"] / r["cat"], MAX_CAT_RATIO))
    if "error4" in r:
        misses.append("4N FAILED")
    if "time4" in r and r["time4"] > MAX_SCALE_RATIO * r["time"]:
        misses.append("4N/N %.2f > %.1f" % (r["time4"] / r["time"], MAX_SCALE_RATIO))
    budget, _ = budget_of(r)
    if r["rss"] > budget:
        misses.append("peak %.1f MB > budget %.1f MB" % (r["rss"] / MiB, budget / MiB))
    if r["name"].startswith("calls") and r["time"] > MAX_CALLS_SECONDS:
        misses.append("%.0f ms >= 50 ms" % (r["time"] * 1000))
    return misses


def mb(x):
    return "%.1f" % (x / MiB)


def at_floor(r):
    if r["rss"] > r["floor"] + MiB:
        return ""
    return " (at the runner's floor %s MB: the true peak is at most this)" % mb(r["floor"])


def print_report(r):
    budget, how = budget_of(r)
    mbps = r["out"] / MiB / r["time"]
    print("%s (N=%d)" % (r["name"], r["n"]))
    if r["load"] > 1.5:
        print("  WARNING: load average %.1f on %d cores: wall times are not reliable"
              % (r["load"], os.cpu_count()))
    print("  input            %12d bytes" % r["in"])
    print("  output           %12d bytes (largest language %d bytes)" % (r["out"], r["largest"]))
    print("  wall time        %12.4f s (median of %d); cpu (user + system) %.4f s"
          % (r["time"], r["runs"], r["cpu"]))
    print("  throughput       %12.1f MB/s of output (%.1f MB/s of cpu time)"
          % (mbps, r["out"] / MiB / max(r["cpu"], 1e-6)))
    print("  peak memory      %12s MB%s" % (mb(r["rss"]), at_floor(r)))
    print("  budget           %12s MB (%s MB): %s" % (mb(budget), how,
                                                    "fits" if r["rss"] <= budget else "EXCEEDED"))
    print("  cat of output    %12.4f s; tarvo2 / cat = %.2f (cpu: %.4f s, ratio %.2f)"
          % (r["cat"], r["time"] / r["cat"], r["cat_cpu"], r["cpu"] / max(r["cat_cpu"], 1e-3)))
    if "time4" in r:
        print("  at 4N            %12.4f s; 4N/N = %.2f (cpu %.2f; input x%.2f, output x%.2f,"
              " peak %s MB)" % (r["time4"], r["time4"] / r["time"], r["cpu4"] / max(r["cpu"], 1e-3),
                                r["in4"] / r["in"], r["out4"] / max(r["out"], 1), mb(r["rss4"])))
    if "error4" in r:
        print("  at 4N            FAILED %s" % r["error4"])
    misses = verdicts(r)
    print("  figures          %s" % ("all met" if not misses else "MISSED: " + "; ".join(misses)))
    sys.stdout.flush()


def print_table(results):
    print()
    print("Wall times judge the figures; cpu times (user + system) are shown beside them.")
    print()
    print("| workload | N | input | output | time (cpu) | MB/s (cpu) | x cat (cpu) "
          "| 4N/N (cpu) | peak MB | budget MB | figures |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        if "error" in r:
            print("| %s | %d | | | | | | | | | FAILED: %s |" % (r["name"], r["n"], r["error"]))
            continue
        budget, _ = budget_of(r)
        misses = verdicts(r)
        scale = "-"
        if "time4" in r:
            scale = "%.2f (%.2f)" % (r["time4"] / r["time"], r["cpu4"] / max(r["cpu"], 1e-3))
        print("| %s | %d | %s MB | %s MB | %.3f s (%.3f) | %.0f (%.0f) | %.1f (%.1f) | %s | %s | %s "
              "| %s |" % (
                  r["name"], r["n"], mb(r["in"]), mb(r["out"]), r["time"], r["cpu"],
                  r["out"] / MiB / r["time"], r["out"] / MiB / max(r["cpu"], 1e-3),
                  r["time"] / r["cat"], r["cpu"] / max(r["cat_cpu"], 1e-3), scale, mb(r["rss"]),
                  mb(budget), "met" if not misses else "; ".join(misses)))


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
