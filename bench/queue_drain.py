#!/usr/bin/env python3
"""How fast a print server empties a queue of held jobs through billingcode, against the same
queue sending them to its real backend directly and through the least backend wrappers.

Usage: queue_drain.py BILLINGCODE FAKE_BACKEND [--wrapper MINIMAL_WRAPPER]
                      [--cups-wrapper MINIMAL_CUPS_WRAPPER] [--dropping-wrapper MINIMAL_WRAPPER]
                      [--journal-wrapper MINIMAL_JOURNAL_WRAPPER] [--jobs N] [--rounds N]
  e.g. bench/queue_drain.py build/default/queue/billingcode \
           build/default/tests/queue/bc_fake_backend \
           --wrapper build/default/bench/bench_minimal_wrapper \
           --cups-wrapper build/default/bench/bench_minimal_cups_wrapper \
           --dropping-wrapper build/default/bench/bench_minimal_wrapper \
           --journal-wrapper build/default/bench/bench_minimal_journal_wrapper

Starts a cupsd of its own (a local socket in a temporary folder, as the tests' private cupsd;
run as root) with raw queues whose real backend is the stand-in of the tests
(tests/server/queue/FakeBackend.c, which keeps the document): `direct` sends to it directly, `billed`
through billingcode (policy warn, the journal an SQLite file in the folder), and, when given,
`copying` through bench/MinimalWrapper.c (a C wrapper that only runs the real backend and copies
the document into it: one more program per job, doing the least) and `cups-copying` through the
same wrapper linked to libcups and reading the options with cupsParseOptions (the least a
wrapper that reads the options as CUPS does can cost). Those two are world-executable, so cupsd
runs them as lp; billingcode is root's alone (0700), so cupsd runs it as root and it runs the
real backend as lp itself. When given, `dropping` runs the least wrapper installed as billingcode
is (run as root, it drops to lp before running the real backend), and `journal` the least
wrapper that also accounts each job in an SQLite journal of its own in the folder as billingcode
does (bench/MinimalJournal.c), installed the same way: the fair floors of billingcode. Each
round, for each queue in turn (the order rotating): the queue is stopped (cupsdisable), JOBS
jobs with a good record are sent with lp, the queue is started again (cupsenable) and the time
until every job is completed is taken.
Prints each queue's jobs per second (median over the rounds, with the spread) and the ratios of
billed to each other queue, round by round.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")


def run(args, env, check=True):
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise SystemExit(f"{' '.join(args)}: {done.stderr.strip()}")
    return done


def not_completed(queue, env):
    return run(["lpstat", "-W", "not-completed", "-o", queue], env).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("billingcode")
    parser.add_argument("fake_backend")
    parser.add_argument("--wrapper", help="bench_minimal_wrapper: the `copying` queue")
    parser.add_argument("--cups-wrapper", help="bench_minimal_cups_wrapper: `cups-copying`")
    parser.add_argument("--dropping-wrapper",
                        help="bench_minimal_wrapper run as root, dropping to lp: `dropping`")
    parser.add_argument("--journal-wrapper",
                        help="bench_minimal_journal_wrapper, run as root: `journal`")
    parser.add_argument("--jobs", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("queue_drain.py: a private cupsd runs as root", file=sys.stderr)
        return 2
    backend, fake, jobs, rounds = args.billingcode, args.fake_backend, args.jobs, args.rounds
    with open(os.path.join(DATA, "cups", "record.options")) as f:
        options = f.read().split()
    document = os.path.join(DATA, "queue", "two-pages.pdf")

    root = tempfile.mkdtemp(prefix="bc-drain-")
    os.chmod(root, 0o755)
    cupsd = None
    try:
        for folder in ("conf", "spool", "cache", "state", "log", "out/direct", "out/billed",
                       "journal", "bin/filter", "bin/backend", "bin/daemon"):
            os.makedirs(os.path.join(root, folder))
        for folder in ("out", "out/direct", "out/billed"):
            os.chmod(os.path.join(root, folder), 0o777)
        shutil.copy(backend, os.path.join(root, "bin/backend/billingcode"))
        os.chmod(os.path.join(root, "bin/backend/billingcode"), 0o700)
        shutil.copy(fake, os.path.join(root, "bin/backend/fake"))
        os.chmod(os.path.join(root, "bin/backend/fake"), 0o755)
        queues = {"direct": "fake://direct", "billed": "billingcode:fake://billed"}
        for name, program, mode in (("copying", args.wrapper, 0o755),
                                    ("cups-copying", args.cups_wrapper, 0o755),
                                    ("dropping", args.dropping_wrapper, 0o700),
                                    ("journal", args.journal_wrapper, 0o700)):
            if program:
                scheme = "bc" + name.replace("-", "")
                shutil.copy(program, os.path.join(root, "bin/backend", scheme))
                os.chmod(os.path.join(root, "bin/backend", scheme), mode)
                queues[name] = f"{scheme}:fake://{name}"
                os.makedirs(os.path.join(root, "out", name))
                os.chmod(os.path.join(root, "out", name), 0o777)
        for folder in ("filter", "backend", "daemon"):
            for name in os.listdir(f"/usr/lib/cups/{folder}"):
                target = os.path.join(root, "bin", folder, name)
                if not os.path.exists(target):
                    os.symlink(f"/usr/lib/cups/{folder}/{name}", target)
        socket = os.path.join(root, "cups.sock")
        with open(os.path.join(root, "conf/cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {root}/conf\nRequestRoot {root}/spool\nCacheDir {root}/cache\n"
                    f"StateDir {root}/state\nServerBin {root}/bin\nAccessLog {root}/log/access_log\n"
                    f"ErrorLog {root}/log/error_log\nPageLog {root}/log/page_log\n"
                    f"SetEnv FAKE_OUT {root}/out\n"
                    f"SetEnv BC_BENCH_JOURNAL {root}/journal/floor.sqlite\n")
        with open(os.path.join(root, "conf/cupsd.conf"), "w") as f:
            f.write(f"Listen {socket}\nLogLevel warn\nWebInterface No\nBrowsing No\nMaxJobs 0\n"
                    "PreserveJobFiles No\nPreserveJobHistory No\n"
                    "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                    "</Policy>\n")
        with open(os.path.join(root, "conf/billingcode.conf"), "w") as f:
            f.write(f"Journal {root}/journal/journal.sqlite\nPolicy warn\n")
        env = dict(os.environ, CUPS_SERVER=socket)
        log = open(os.path.join(root, "log/cupsd.out"), "w")
        cupsd = subprocess.Popen(["cupsd", "-f", "-c", f"{root}/conf/cupsd.conf", "-s",
                                  f"{root}/conf/cups-files.conf"], stdout=log, stderr=log)
        for _ in range(400):
            if run(["lpstat", "-r"], env, False).stdout.startswith("scheduler is running"):
                break
            time.sleep(0.025)
        else:
            raise SystemExit("cupsd did not answer")
        for queue, uri in queues.items():
            run(["lpadmin", "-p", queue, "-E", "-v", uri], env)

        lp = ["lp", "-t", "drain"] + [a for o in options for a in ("-o", o)]
        rates = {queue: [] for queue in queues}
        for r in range(rounds):
            names = list(queues)
            for queue in names[r % len(names):] + names[:r % len(names)]:
                run(["cupsdisable", queue], env)
                for _ in range(jobs):
                    run(lp + ["-d", queue, document], env)
                start = time.perf_counter()
                run(["cupsenable", queue], env)
                while not_completed(queue, env):
                    time.sleep(0.01)
                rates[queue].append(jobs / (time.perf_counter() - start))
        for queue, values in rates.items():
            q = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
            print(f"{queue:7} {statistics.median(values):8.1f} jobs/s  "
                  f"(quartiles {q[0]:.1f} to {q[2]:.1f}, {rounds} rounds of {jobs} jobs)")
        for other in queues:
            if other == "billed":
                continue
            ratios = [b / d for b, d in zip(rates["billed"], rates[other])]
            print(f"billed / {other}: {statistics.median(ratios):.2f} "
                  f"({min(ratios):.2f} to {max(ratios):.2f})")
        if "journal" in queues:
            # The floor accounts every job it ran, two records each in its one row.
            with sqlite3.connect(f"{root}/journal/floor.sqlite") as floor:
                rows = floor.execute(
                    "SELECT count(*) FROM entries WHERE backend_status = 0").fetchone()[0]
            if rows != jobs * rounds:
                print(f"note: the journal floor accounted {rows} jobs of {jobs * rounds}",
                      file=sys.stderr)
        failed = run(["lpstat", "-W", "completed", "-l", "-o", "billed"], env).stdout
        if "Alerts" in failed and "job-printed" not in failed:
            print("note: billed jobs ended other than printed", file=sys.stderr)
    finally:
        if cupsd:
            cupsd.terminate()
            cupsd.wait()
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
