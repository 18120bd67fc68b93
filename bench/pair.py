#!/usr/bin/env python3
"""Times two commands as whole processes, in turn (A B A B ...), and prints the medians of
their CPU time (user + sys), wall time and peak memory, and the median of the ratios A/B taken
pair by pair (so that a drift of the machine's speed during the runs cancels out).

usage: pair.py [--runs N] [--pin CPUS] [--cwd DIR] [--cwd-b DIR] -- COMMAND_A... ::: COMMAND_B...
  --pin CPUS   run both commands on these CPUs only (a list such as 0 or 0,1)
  --cwd-b DIR  run B in a directory of its own (two builds of quernax must not make their
               documents over each other's)
Prints one line: label fields of the form name=value, for the benchmark script to collect.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command, cwd, cpus):
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    return {"cpu": usage.ru_utime + usage.ru_stime, "wall": wall,
            "peak_mb": usage.ru_maxrss / 1024.0, "status": os.waitstatus_to_exitcode(status)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--pin", default="")
    parser.add_argument("--cwd", default=".")
    parser.add_argument("--cwd-b", default=None)
    parser.add_argument("commands", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    words = args.commands[1:] if args.commands[:1] == ["--"] else args.commands
    if ":::" not in words:
        sys.exit("pair.py: two commands are needed, separated by :::")
    split = words.index(":::")
    a, b = words[:split], words[split + 1:]
    cpus = {int(c) for c in args.pin.split(",")} if args.pin else None
    cwd_b = args.cwd_b or args.cwd
    run_once(a, args.cwd, cpus)  # warm-up: files cached, documents made once
    run_once(b, cwd_b, cpus)
    results = {"a": [], "b": []}
    for _ in range(args.runs):
        results["a"].append(run_once(a, args.cwd, cpus))
        results["b"].append(run_once(b, cwd_b, cpus))
    out = []
    for key in ("cpu", "wall", "peak_mb"):
        for side in ("a", "b"):
            out.append("%s_%s=%.4f" % (side, key, statistics.median(r[key] for r in results[side])))
        ratios = [ra[key] / rb[key] for ra, rb in zip(results["a"], results["b"]) if rb[key] > 0]
        out.append("ratio_%s=%.3f" % (key, statistics.median(ratios)))
    out.append("a_status=%d" % results["a"][-1]["status"])
    print(" ".join(out))


if __name__ == "__main__":
    main()
