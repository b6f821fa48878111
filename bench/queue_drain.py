#!/usr/bin/env python3
"""How fast a print server empties a queue of held jobs through billingcode, against the same
queue sending them to its real backend directly.

Usage: queue_drain.py BILLINGCODE FAKE_BACKEND [JOBS] [ROUNDS]
  e.g. bench/queue_drain.py build/default/queue/billingcode build/default/tests/queue/bc_fake_backend

Starts a cupsd of its own (a local socket in a temporary folder, as the tests' private cupsd;
run as root) with two raw queues whose real backend is the stand-in of the tests
(tests/queue/FakeBackend.c, which keeps the document): `direct` sends to it directly, `billed`
through billingcode (policy warn, the journal an SQLite file in the folder). Each round, for each
queue in turn: the queue is stopped (cupsdisable), JOBS jobs with a good record are sent with
lp, the queue is started again (cupsenable) and the time until every job is completed is taken.
Prints each queue's jobs per second (median over the rounds, with the spread) and the ratio
billed / direct.
"""
import os
import shutil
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
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 else 2
    if os.geteuid() != 0:
        print("queue_drain.py: a private cupsd runs as root", file=sys.stderr)
        return 2
    backend, fake = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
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
                    f"SetEnv FAKE_OUT {root}/out\n")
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
        queues = {"direct": "fake://direct", "billed": "billingcode:fake://billed"}
        for queue, uri in queues.items():
            run(["lpadmin", "-p", queue, "-E", "-v", uri], env)

        lp = ["lp", "-t", "drain"] + [a for o in options for a in ("-o", o)]
        rates = {queue: [] for queue in queues}
        for r in range(rounds):
            for queue in (list(queues) if r % 2 == 0 else list(queues)[::-1]):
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
        ratios = [b / d for b, d in zip(rates["billed"], rates["direct"])]
        print(f"billed / direct: {statistics.median(ratios):.2f} "
              f"({min(ratios):.2f} to {max(ratios):.2f})")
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
