#!/usr/bin/env python3
"""Runs benchmark programs in turn, round after round, and compares one counter.

    bench_alternate.py [--filter REGEX] [--counter NAME] [--rounds N] [--cpus LIST] BIN [BIN ...]

On a shared or virtual machine the speed drifts by tens of per cent within
minutes: two builds measured one after the other compare the machine's
moods, not the code.  Here every round runs each program once (in the order
given) with the same filter, pinned to the same CPUs with taskset, and reads
the counter of every benchmark that matched (aggregates left out) from
Google Benchmark's JSON output.  The report gives per program and benchmark
the mean, median, smallest and largest value, the round values, and the
median against the first program's.

Example: the web chain on one worker, the build on main against a change:
    tools/bench_alternate.py --filter 'BM_HostWebChain/1/' --counter x_realtime \\
        --rounds 6 /tmp/main/chain_bench build/bench/bench/chain_bench
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_once(binary, bench_filter, cpus, out_path):
    command = [binary, "--benchmark_filter=" + bench_filter, "--benchmark_out=" + out_path,
               "--benchmark_out_format=json"]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError("%s exited with %d" % (binary, done.returncode))
    with open(out_path) as f:
        return json.load(f)


def counter_values(report, counter):
    values = {}
    for b in report.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or counter not in b:
            continue
        values.setdefault(b["name"], []).append(float(b[counter]))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--filter", default=".", help="benchmark filter (regular expression)")
    parser.add_argument("--counter", default="real_time", help="counter or field to compare")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpus", default="", help="taskset CPU list, e.g. 0-7 (default: none)")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()

    # results[binary index][benchmark name] = values, one per round
    results = [dict() for _ in args.binaries]
    with tempfile.TemporaryDirectory() as scratch:
        out_path = os.path.join(scratch, "run.json")
        for r in range(args.rounds):
            for i, binary in enumerate(args.binaries):
                report = run_once(binary, args.filter, args.cpus, out_path)
                for name, vals in counter_values(report, args.counter).items():
                    results[i].setdefault(name, []).extend(vals)
            print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)

    names = sorted(set().union(*[set(r) for r in results]))
    if not names:
        print("no benchmark reported counter %r" % args.counter)
        return 1
    for name in names:
        print("%s, %s:" % (name, args.counter))
        first = None
        for i, binary in enumerate(args.binaries):
            vals = results[i].get(name, [])
            if not vals:
                print("  %-40s (not run)" % binary)
                continue
            med = statistics.median(vals)
            if first is None:
                first = med
            ratio = med / first if first else float("nan")
            print("  %-40s mean %10.4g  median %10.4g  min %10.4g  max %10.4g  x%.3f  [%s]" %
                  (binary, statistics.mean(vals), med, min(vals), max(vals), ratio,
                   " ".join("%.4g" % v for v in vals)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
