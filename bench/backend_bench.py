#!/usr/bin/env python3
"""What billingcode costs a job: its start-up, the time it adds to the real backend, and its
throughput.

Usage: backend_bench.py BILLINGCODE FAKE_BACKEND MINIMAL_FILTER [ROUNDS [POSTGRES_LOCATION]]
                         [--wrapper MINIMAL_WRAPPER] [--cups-wrapper MINIMAL_CUPS_WRAPPER]
                         [--journal-wrapper MINIMAL_JOURNAL_WRAPPER]
                         [--pg-journal-wrapper MINIMAL_PG_JOURNAL_WRAPPER]
  e.g. bench/backend_bench.py build/default/queue/billingcode \
           build/default/tests/queue/bc_fake_backend build/default/bench/bench_minimal_filter \
           --wrapper build/default/bench/bench_minimal_wrapper \
           --cups-wrapper build/default/bench/bench_minimal_cups_wrapper \
           --journal-wrapper build/default/bench/bench_minimal_journal_wrapper

In a folder of its own (world-readable, as cupsd's ServerBin is: the wrapper runs the stand-in
real backend as lp, as cupsd would run a world-executable backend), with a billingcode.conf whose
journal is an SQLite file there:
  1. start-up: billingcode running a job of one small PDF (a good record, policy
     require-main-code) through the stand-in backend (tests/server/queue/FakeBackend.c, which copies the
     document to /dev/null), against bench/MinimalFilter.c copying the same document: the
     wrapper's whole cost per job (reading its configuration, the record's check, two journal
     writes, the start of the real backend) against the least a program of the job can
     cost; and, when given, against bench/MinimalWrapper.c running the same stand-in backend
     (the least wrapper: its vfork, the drop to lp, exec and pipe, and nothing else), the same
     wrapper linked to libcups reading the options with cupsParseOptions (the least a wrapper
     that reads the options as CUPS does can cost: libcups's libraries loading is most of it),
     and the same wrapper accounting the job in an SQLite journal of its own as billingcode
     does (the schema, WAL, synchronous FULL, one BEGIN IMMEDIATE upsert before the real
     backend and one after with its status, the same checkpoint rule): the least a wrapper
     that accounts its jobs durably can cost. billingcode's ratio to each of these wrappers is
     printed with its spread (the quartiles of the ratios of one round);
  2. the same job through billingcode against the stand-in backend run directly: the time the
     wrapper adds to a job;
  3. a 100 MB document (PWG raster, so the page counter reads every byte) through billingcode and
     the stand-in backend, against `cat` to /dev/null and against `cat` piped into the stand-in
     backend (the same two processes and pipe, with no work): throughput.
  4. given a PostgreSQL location (a server of yours; a password through PGPASSFILE), the same job
     with its journal there against the SQLite file: what the shared database costs a job;
     and, with --pg-journal-wrapper, against bench/MinimalPgJournal.c (the least wrapper, one
     connection and the job's two statements through libpq, one round trip each, in a table of
     its own in the same database): the least a wrapper that accounts its jobs there can cost.
Each round runs every program once, in turns (the order rotating); prints medians, quartiles and
ratios. Run as root, as cupsd runs the wrapper.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def pwg(total):
    """A PWG raster of pages of 8-bit lines given literally, `total` bytes or a little more."""
    width, height = 4096, 256
    header = bytearray(1796)
    struct.pack_into(">IIIII", header, 372, width, height, 0, 8, 8)
    struct.pack_into(">I", header, 392, width)
    line = bytes([0]) + (bytes([129]) + bytes(range(128))) * (width // 128)
    page = bytes(header) + line * height
    return b"RaS2" + page * (total // len(page) + 1)


def run(args, env, stdin_path):
    start = time.perf_counter_ns()
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as null:
        pid = os.posix_spawn(args[0], args, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0), (os.POSIX_SPAWN_DUP2, null.fileno(), 1),
            (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if status != 0:
        raise SystemExit(f"{args[0]} failed (status {status})")
    if len(args) < 6 and args[0] != "/bin/cat" and len(args) != 1:
        raise SystemExit(f"{args[0]} was not given a job")
    return elapsed


def compare(title, programs, rounds, floor, rounds_out=None):
    times = {name: [] for name, _, _, _ in programs}
    for r in range(rounds):
        for i in range(len(programs)):
            name, args, env, stdin = programs[(r + i) % len(programs)]
            times[name].append(run(args() if callable(args) else args, env, stdin))
    if rounds_out is not None:
        rounds_out.update(times)
    print(title)
    base = statistics.median(times[floor])
    for name, _, _, _ in programs:
        q = statistics.quantiles(times[name], n=4)
        median = statistics.median(times[name])
        print(f"  {name:34} {median:9.3f} ms (quartiles {q[0]:.3f}-{q[2]:.3f})  "
              f"ratio {median / base:6.2f}")
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("billingcode")
    parser.add_argument("fake_backend")
    parser.add_argument("minimal_filter")
    parser.add_argument("rounds", nargs="?", type=int, default=200)
    parser.add_argument("postgres", nargs="?")
    parser.add_argument("--wrapper", help="bench_minimal_wrapper")
    parser.add_argument("--cups-wrapper", help="bench_minimal_cups_wrapper")
    parser.add_argument("--journal-wrapper", help="bench_minimal_journal_wrapper")
    parser.add_argument("--pg-journal-wrapper", help="bench_minimal_pg_journal_wrapper")
    args = parser.parse_args()
    wrapper, fake, minimal = args.billingcode, args.fake_backend, args.minimal_filter
    rounds, postgres = args.rounds, args.postgres
    root = tempfile.mkdtemp(prefix="bc-backend-bench-")
    try:
        os.chmod(root, 0o755)
        for folder in ("conf", "bin/backend", "journal"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy(fake, os.path.join(root, "bin/backend/fake"))
        os.chmod(os.path.join(root, "bin/backend/fake"), 0o755)
        with open(os.path.join(root, "conf/billingcode.conf"), "w") as conf:
            conf.write(f"Journal {root}/journal/journal.sqlite\nPolicy require-main-code\n")
        with open(os.path.join(DATA, "cups", "record.options")) as f:
            options = f.read().strip()
        small = os.path.join(DATA, "queue", "two-pages.pdf")
        big = os.path.join(root, "big.pwg")
        with open(big, "wb") as f:
            f.write(pwg(100 << 20))
        env = dict(os.environ, CUPS_SERVERROOT=f"{root}/conf", CUPS_SERVERBIN=f"{root}/bin",
                   DEVICE_URI="billingcode:fake://bench", PRINTER="bench")
        env.pop("FAKE_OUT", None)
        direct_env = dict(env, DEVICE_URI="fake://bench")
        job = ["1", "user", "title", "1", options]
        counter = iter(range(1, 1 << 30))

        def fresh():
            # a job number of its own each time, as cupsd gives: each is a new journal row
            return [wrapper, str(next(counter))] + job[1:]

        journal_counter = iter(range(1, 1 << 30))

        def fresh_floor():
            # the journal floor's jobs are new rows of its own journal, as billingcode's are
            return [args.journal_wrapper, str(next(journal_counter))] + job[1:]

        floor_env = dict(env, BC_BENCH_JOURNAL=f"{root}/journal/floor.sqlite")

        programs = [
            ("billingcode + stand-in backend", fresh, env, small),
            ("minimal C program", [minimal] + job, env, small),
            # the dynamic linker's share: the same program, which only starts and ends
            ("billingcode, discovery run", [wrapper], env, small),
        ]
        for name, program in (("minimal C wrapper + stand-in", args.wrapper),
                              ("minimal libcups wrapper + stand-in", args.cups_wrapper)):
            if program:
                programs.append((name, [program] + job, env, small))
        if args.journal_wrapper:
            programs.append(("minimal journal wrapper + stand-in", fresh_floor, floor_env, small))
        each = {}
        compare("start-up: a job of a small PDF", programs, rounds, "minimal C program", each)
        # The wrappers are the floors a wrapper can reach: they run the real backend too, as lp.
        billed = each["billingcode + stand-in backend"]
        floors = (("minimal C wrapper + stand-in", "minimal C wrapper (drops to lp)"),
                  ("minimal libcups wrapper + stand-in", "minimal libcups wrapper"),
                  ("minimal journal wrapper + stand-in", "minimal SQLite journal wrapper"))
        for name, label in floors:
            if name in each:
                ratios = [b / f for b, f in zip(billed, each[name])]
                q = statistics.quantiles(ratios, n=4)
                print(f"  billingcode / {label}: {statistics.median(ratios):.2f} "
                      f"(quartiles {q[0]:.2f}-{q[2]:.2f}); of the medians "
                      f"{statistics.median(billed) / statistics.median(each[name]):.2f}")
        compare("added to a job: the same job", [
            ("billingcode + stand-in backend", fresh, env, small),
            ("stand-in backend alone", [fake] + job, direct_env, small),
        ], rounds, "stand-in backend alone")
        if postgres:
            os.makedirs(os.path.join(root, "pgconf"))
            with open(os.path.join(root, "pgconf/billingcode.conf"), "w") as conf:
                conf.write(f"Journal {postgres}\nSpool {root}/journal/spool.sqlite\n"
                           "Policy require-main-code\n")
            pg_env = dict(env, CUPS_SERVERROOT=f"{root}/pgconf")
            pg_programs = [
                ("billingcode, PostgreSQL journal", fresh, pg_env, small),
                ("billingcode, SQLite journal", fresh, env, small),
            ]
            pg_floor = "minimal PostgreSQL journal wrapper + stand-in"
            if args.pg_journal_wrapper:
                pg_floor_env = dict(env, BC_BENCH_PG=postgres)
                pg_counter = iter(range(1, 1 << 30))
                # A table of the floor's own, made afresh: its jobs are new rows, as
                # billingcode's are.
                subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", "-d", postgres, "-c",
                                "SET client_min_messages = warning; DROP TABLE IF EXISTS "
                                "floor_entries; CREATE TABLE floor_entries "
                                "(server text NOT NULL, job_id bigint NOT NULL, time bigint NOT "
                                "NULL, queue text NOT NULL, user_name bytea NOT NULL, title "
                                "bytea NOT NULL, copies bigint NOT NULL, pages bigint, main_code "
                                "bytea NOT NULL, sub_code bytea NOT NULL, hold integer NOT NULL, "
                                "verdict text NOT NULL, reason text NOT NULL, backend_status "
                                "integer, PRIMARY KEY (server, job_id))"], check=True)
                pg_programs.append((pg_floor, lambda: [args.pg_journal_wrapper,
                                                       str(next(pg_counter))] + job[1:],
                                    pg_floor_env, small))
            pg_each = {}
            compare("the same job, its journal in PostgreSQL", pg_programs, rounds,
                    "billingcode, SQLite journal", pg_each)
            if pg_floor in pg_each:
                ratios = [b / f for b, f in zip(pg_each["billingcode, PostgreSQL journal"],
                                                pg_each[pg_floor])]
                q = statistics.quantiles(ratios, n=4)
                print(f"  billingcode (PostgreSQL) / minimal PostgreSQL journal wrapper: "
                      f"{statistics.median(ratios):.2f} (quartiles {q[0]:.2f}-{q[2]:.2f})")
            if os.path.exists(f"{root}/journal/spool.sqlite"):
                raise SystemExit("the PostgreSQL server did not take every entry (see the spool)")
        size = os.path.getsize(big)
        medians = compare(f"throughput: {size / 1e6:.0f} MB of PWG raster", [
            ("billingcode + stand-in backend", fresh, env, big),
            ("stand-in backend alone", [fake] + job, direct_env, big),
            ("cat", ["/bin/cat"], env, big),
            # the same two processes and pipe as the wrapper and its backend, with no work
            ("cat | stand-in backend", ["/bin/sh", "-c", 'cat | "$0" "$@"', fake] + job, direct_env, big),
        ], max(5, rounds // 20), "cat")
        for name, ms in medians.items():
            print(f"  {name:34} {size / 1e6 / (ms / 1000):9.0f} MB/s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


sys.exit(main())
