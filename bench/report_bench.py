#!/usr/bin/env python3
"""What billingcode-report costs as the journal grows: wall time and peak memory.

Usage: report_bench.py REPORT [--old OLD_REPORT] [--sizes 10000,100000,1000000] [--rounds 3]
  e.g. bench/report_bench.py build/default/journal/billingcode-report

For each size, an SQLite journal of that many jobs in the journal's schema (version 2: 40 main
codes with 8 sub codes each, 60 users, 12 queues, 3 servers over 90 days; one job in ten did not
print), then in turns, each round:
  - billingcode-report --csv --utc on it (and OLD_REPORT, when given: another build of it, whose
    output must be the same bytes);
  - the sqlite3 program doing the same GROUP BYs over the same file (the totals of the jobs that
    printed by main code, main and sub code, user, queue, day and server; the others by outcome):
    what the database itself takes for the same sums, the floor to compare against.
Prints, per size and program, the median wall time and the largest peak resident set (from
/usr/bin/time -f %M), and each one's ratio to sqlite3's. Needs the sqlite3 program
(apt-get install sqlite3) and /usr/bin/time (apt-get install time).
"""
import argparse
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

# The schema billingcode's journal holds at version 2 (server/journal/Schema.h): the report
# refuses a newer version and reads an older one without its UUIDs, so this must follow it.
SCHEMA = """
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE entries (server TEXT NOT NULL, job_id INTEGER NOT NULL, time INTEGER NOT NULL,
    queue TEXT NOT NULL, user_name BLOB NOT NULL, title BLOB NOT NULL, copies INTEGER NOT NULL,
    pages INTEGER, main_code BLOB NOT NULL, sub_code BLOB NOT NULL, hold INTEGER NOT NULL,
    verdict TEXT NOT NULL, reason TEXT NOT NULL, backend_status INTEGER, job_uuid TEXT);
CREATE INDEX entries_by_time ON entries (time);
CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);
CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;
INSERT INTO schema_version (version) VALUES (2);
"""

START = 1767225600  # 2026-01-01 00:00 UTC
DAYS = 90

PRINTED = "verdict IN ('printed', 'warned') AND backend_status = 0"
GROUPS = ["main_code", "main_code, sub_code", "user_name", "queue",
          "date(time, 'unixepoch')", "server"]


def sums_sql():
    """The report's sums as one sqlite3 script."""
    sums = "count(*), sum(pages), sum(pages IS NULL), sum(copies * pages)"
    statements = [f"SELECT {g}, {sums} FROM entries WHERE {PRINTED} GROUP BY {g} ORDER BY {g};"
                  for g in GROUPS]
    statements.append(f"SELECT verdict, reason, backend_status, {sums} FROM entries "
                      f"WHERE NOT ({PRINTED}) OR backend_status IS NULL "
                      "GROUP BY verdict, reason, backend_status;")
    return "\n".join(statements)


def make_journal(path, jobs):
    rng = random.Random(jobs)
    codes = [(f"C{c:03d}".encode(), [f"S{s}".encode() for s in range(8)]) for c in range(40)]
    users = [f"user{u:02d}".encode() for u in range(60)]
    queues = [f"queue{q:02d}" for q in range(12)]
    servers = ["print1", "print2", "print3"]
    outcomes = [("printed", "none", 0)] * 90 + [
        ("printed", "none", 1), ("printed", "none", None), ("warned", "code-not-listed", 0),
        ("cancelled", "code-not-listed", None), ("held", "missing-record", None),
        ("held", "journal-failed", None), ("cancelled", "code-not-required", None),
        ("printed", "none", 137), ("held", "inconsistent", None), ("warned", "none", 0)]
    step = DAYS * 86400 / jobs

    def rows():
        for n in range(jobs):
            code, subs = rng.choice(codes)
            verdict, reason, status = rng.choice(outcomes)
            pages = None if rng.random() < 0.02 else rng.randint(1, 50)
            yield (servers[n % 3], n + 1, START + int(n * step), rng.choice(queues),
                   rng.choice(users), b"Document %d" % n, rng.randint(1, 3), pages, code,
                   rng.choice(subs), 0, verdict, reason, status,
                   f"urn:uuid:00000000-0000-4000-8000-{n:012d}")

    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    db.executemany("INSERT INTO entries VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   rows())
    db.commit()
    db.close()


def measure(args, folder):
    """Wall seconds, peak resident KiB and the standard output of `args`."""
    usage = os.path.join(folder, "time.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-o", usage, "-f", "%M"] + args,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                          env=dict(os.environ, TZ="UTC", LANG="C"))
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"report_bench.py: {args[0]} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace')}")
    with open(usage) as f:
        peak = int(f.read().split()[-1])
    return wall, peak, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("report")
    parser.add_argument("--old", help="another billingcode-report to compare (the same output)")
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    programs = [("report", options.report)] + ([("old report", options.old)] if options.old else [])
    with tempfile.TemporaryDirectory(prefix="report-bench-") as folder:
        script = os.path.join(folder, "sums.sql")
        with open(script, "w") as f:
            f.write(sums_sql())
        print(f"{'jobs':>8}  {'program':<10}  {'wall s':>8}  {'peak MiB':>8}  "
              f"{'x sqlite3 time':>14}  {'x sqlite3 memory':>16}")
        for jobs in [int(s) for s in options.sizes.split(",")]:
            journal = os.path.join(folder, f"journal-{jobs}.sqlite")
            make_journal(journal, jobs)
            commands = {name: [path, "--journal", journal, "--csv", "--utc"]
                        for name, path in programs}
            commands["sqlite3"] = ["sqlite3", "-readonly", "-csv", journal, f".read {script}"]
            walls = {name: [] for name in commands}
            peaks = {name: 0 for name in commands}
            outputs = {}
            for turn in range(options.rounds):
                names = list(commands)
                names = names[turn % len(names):] + names[:turn % len(names)]
                for name in names:
                    wall, peak, out = measure(commands[name], folder)
                    walls[name].append(wall)
                    peaks[name] = max(peaks[name], peak)
                    outputs[name] = out
            if options.old and outputs["report"] != outputs["old report"]:
                sys.exit(f"report_bench.py: the two reports differ at {jobs} jobs")
            base_wall = statistics.median(walls["sqlite3"])
            base_peak = peaks["sqlite3"]
            for name in commands:
                wall = statistics.median(walls[name])
                print(f"{jobs:>8}  {name:<10}  {wall:>8.3f}  {peaks[name] / 1024:>8.1f}  "
                      f"{wall / base_wall:>14.2f}  {peaks[name] / base_peak:>16.2f}")
            os.unlink(journal)


if __name__ == "__main__":
    main()
