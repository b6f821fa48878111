#!/usr/bin/env python3
"""Prints each benchmark beside its floor and the ratio, from Google Benchmark's JSON output.

A benchmark NAME is paired with NAME_floor. Usage: ratios.py RESULT.json [LIMIT]; with LIMIT,
exits 1 when a ratio exceeds it. When the run was repeated (--benchmark_repetitions=N, best with
--benchmark_enable_random_interleaving=true so that drift does not fall on one figure), each
figure is the median of its repetitions: one slow repetition, from another job on the machine,
does not move it; the spread column gives the ratio's range over the repetitions (the i-th
repetition of the figure over the i-th of its floor, lowest and highest), and the fastest column
the ratio of the two fastest repetitions, which on a machine that runs short figures at two speeds
compares the function and its floor at the same speed.
"""
import json
import sys

def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    with open(sys.argv[1]) as f:
        benchmarks = json.load(f)["benchmarks"]
    results = {b["name"].split("/")[0]: b
               for b in benchmarks if b.get("run_type") != "aggregate"}
    repetitions = {}
    for b in benchmarks:
        if b.get("run_type") != "aggregate":
            repetitions.setdefault(b["name"].split("/")[0], []).append(b["real_time"])
    for b in benchmarks:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            results[b["run_name"].split("/")[0]] = b
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else None
    worst = 0.0
    print(f"{'benchmark':40} {'time':>12} {'floor':>12} {'ratio':>7} {'spread':>11} {'fastest':>8}")
    for name, result in results.items():
        if name.endswith("_floor"):
            continue
        floor = results.get(name + "_floor")
        unit = result["time_unit"]
        extra = "".join(f"  {k}={result[k]:.0f}" for k in ("allocations", "floor_allocations") if k in result)
        if not floor:
            print(f"{name:40} {result['real_time']:10.1f}{unit:>2} {'':>12} {'':>7}{extra}")
            continue
        ratio = result["real_time"] / floor["real_time"]
        worst = max(worst, ratio)
        pairs = [a / b for a, b in zip(repetitions.get(name, []), repetitions.get(name + "_floor", [])) if b]
        spread = f"{min(pairs):.2f}-{max(pairs):.2f}" if len(pairs) > 1 else ""
        own, floors = repetitions.get(name, []), repetitions.get(name + "_floor", [])
        fastest = f"{min(own) / min(floors):.2f}" if len(own) > 1 and len(floors) > 1 and min(floors) else ""
        print(f"{name:40} {result['real_time']:10.1f}{unit:>2} {floor['real_time']:10.1f}{floor['time_unit']:>2} {ratio:7.2f} {spread:>11} {fastest:>8}{extra}")
    if limit is not None and worst > limit:
        print(f"a ratio of {worst:.2f} exceeds {limit}")
        return 1
    return 0

sys.exit(main())
