#!/usr/bin/env python3
"""Start-up of billingcode-check against a C filter that only copies its document.

Usage: filter_startup.py FILTER MINIMAL_FILTER [ROUNDS] [EXTRA=PROGRAM ...]

Each round runs every program once, in turns (the order rotating), as cupsd runs a filter: the
five arguments and the document file, PPD set to the tests' small PPD, the options holding a good
record (tests/data/cups/record.options); the document is that options file. Prints each
program's median wall time from spawn to exit, its quartiles, and its ratio to the minimal filter.
EXTRA programs (name=path) are run the same way, for a decomposition.
"""
import os
import statistics
import sys
import time

def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "cups")
    options_file = os.path.join(data, "record.options")
    with open(options_file) as f:
        options = f.read().strip()
    env = dict(os.environ, PPD=os.path.join(data, "billingcode-required.ppd"))
    programs = [("billingcode-check", sys.argv[1]), ("minimal filter", sys.argv[2])]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    programs += [tuple(a.split("=", 1)) for a in sys.argv[4:]]
    times = {name: [] for name, _ in programs}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for r in range(rounds):
        for i in range(len(programs)):
            name, path = programs[(r + i) % len(programs)]
            args = [path, "1", "user", "title", "1", options, options_file]
            start = time.perf_counter_ns()
            pid = os.posix_spawn(path, args, env, file_actions=[
                (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
            _, status = os.waitpid(pid, 0)
            elapsed = time.perf_counter_ns() - start
            if status != 0:
                print(f"{name} failed (status {status})")
                return 1
            times[name].append(elapsed / 1e6)
    floor = statistics.median(times["minimal filter"])
    for name, _ in programs:
        q = statistics.quantiles(times[name], n=4)
        median = statistics.median(times[name])
        print(f"{name:20} {median:7.3f} ms (quartiles {q[0]:.3f}-{q[2]:.3f})  "
              f"ratio {median / floor:5.2f}")
    return 0

sys.exit(main())
