#!/usr/bin/env python3
"""What billingcode-report costs as the journal grows: wall time and peak memory.

Usage: report_bench.py REPORT [--old OLD_REPORT] [--sizes 10000,100000,1000000] [--rounds 3]
                       [--only totals,jobs,html,html-jobs] [--postgres [--no-sqlite]]
  e.g. bench/report_bench.py build/default/journal/billingcode-report

For each size, an SQLite journal of that many attempts in the journal's schema (version 3: 40
main codes with 8 sub codes each, 60 users, 12 queues, 3 servers over 90 days; one job in ten did
not print, one in twenty was held before a second attempt printed it; each printed attempt has
impressions, sheets and an amount, one server's in USD, the others' in EUR), then in turns, each
round, each report beside the sqlite3 program doing the same work over the same file, the floor
to compare against:
  - totals: billingcode-report --csv --utc (and OLD_REPORT, when given: another build of it,
    whose output must be the same bytes), against sqlite3's GROUP BYs of the same sums (the
    latest attempts that printed by main code, main and sub code, user, queue, day, server and
    currency; the others by outcome);
  - jobs: billingcode-report --jobs --csv --utc, every attempt listed, against sqlite3 listing
    the same columns in the same order as CSV;
  - html: billingcode-report --html FILE --utc, the page of the totals, against the GROUP BYs;
  - html-jobs: the page with the listing (--html FILE --jobs), against both scripts at once.
Standard output goes to a file. Prints, per size, what and program, the median wall time and
the largest peak resident set (from /usr/bin/time -f %M), and each one's ratio to sqlite3's.
Needs the sqlite3 program (apt-get install sqlite3) and /usr/bin/time (apt-get install time).

With --postgres (as root), then the same in a PostgreSQL journal, in a table of its own: a server
of the benchmark's own (initdb in a temporary folder, run as the postgres user on a Unix socket
there, C collation), each size's rows (the same as the SQLite journal's) COPY'd into the schema
in PostgreSQL's types and vacuumed, then each report of --journal 'host=... dbname=billing'
beside psql running the same queries in PostgreSQL's SQL (the listing as a COPY to standard
output, which psql writes as it comes). The totals' and the listing's output must be the bytes
the SQLite journal's report wrote. The wall time includes the server's work; the peak is the
client's only (the report's or psql's), not the server's. --no-sqlite measures PostgreSQL's
journal only (needs psql: apt-get install postgresql postgresql-client).
"""
import argparse
import glob
import hashlib
import os
import pwd
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

# The schema billingcode's journal holds at version 3 (server/journal/Schema.h): the report
# refuses a newer version and reads an older one without its newer columns, so this must follow
# it.
SCHEMA = """
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE entries (server TEXT NOT NULL, job_id INTEGER NOT NULL, time INTEGER NOT NULL,
    queue TEXT NOT NULL, user_name BLOB NOT NULL, title BLOB NOT NULL, copies INTEGER NOT NULL,
    pages INTEGER, main_code BLOB NOT NULL, sub_code BLOB NOT NULL, hold INTEGER NOT NULL,
    verdict TEXT NOT NULL, reason TEXT NOT NULL, backend_status INTEGER, job_uuid TEXT,
    run_id INTEGER, sides TEXT, number_up INTEGER, color_mode TEXT, media TEXT,
    impressions INTEGER, sheets INTEGER, colour_impressions INTEGER, amount INTEGER,
    currency TEXT, attempt INTEGER NOT NULL DEFAULT 1, latest INTEGER NOT NULL DEFAULT 1);
CREATE INDEX entries_by_time ON entries (time);
CREATE UNIQUE INDEX entries_by_uuid_attempt ON entries (job_uuid, attempt);
CREATE UNIQUE INDEX entries_by_job_attempt ON entries (server, job_id, attempt)
    WHERE job_uuid IS NULL;
INSERT INTO schema_version (version) VALUES (3);
"""
COLUMNS = 27

START = 1767225600  # 2026-01-01 00:00 UTC
DAYS = 90

PRINTED = "latest = 1 AND verdict IN ('printed', 'warned') AND backend_status = 0"
GROUPS = ["main_code", "main_code, sub_code", "user_name", "queue",
          "date(time, 'unixepoch')", "server", "currency"]


def sums_sql():
    """The report's sums as one sqlite3 script."""
    sums = ("count(*), sum(pages), sum(pages IS NULL), sum(copies * pages), sum(impressions), "
            "sum(sheets), sum(colour_impressions), sum(amount), sum(amount IS NULL)")
    statements = [f"SELECT {g}, {sums} FROM entries WHERE {PRINTED} GROUP BY {g} ORDER BY {g};"
                  for g in GROUPS]
    statements.append(f"SELECT verdict, reason, backend_status, {sums} FROM entries "
                      f"WHERE latest = 1 AND (NOT ({PRINTED}) OR backend_status IS NULL) "
                      "GROUP BY verdict, reason, backend_status;")
    return "\n".join(statements)


def listing_sql():
    """The listing's rows as one sqlite3 query: the columns --jobs --csv writes, in its order."""
    return ("SELECT strftime('%Y-%m-%d %H:%M:%S', time, 'unixepoch'), server, queue, job_id, "
            "attempt, CASE latest WHEN 1 THEN 'yes' ELSE 'no' END, CAST(user_name AS TEXT), "
            "CAST(title AS TEXT), CAST(main_code AS TEXT), '', CAST(sub_code AS TEXT), '', "
            "copies, pages, impressions, sheets, colour_impressions, "
            "CASE WHEN amount IS NULL THEN '' ELSE printf('%d.%02d', amount / 100, amount % 100) "
            "END, currency, CASE WHEN verdict IN ('cancelled', 'held') THEN verdict "
            "WHEN backend_status IS NULL THEN 'no-outcome' WHEN backend_status = 0 THEN 'printed' "
            "ELSE 'backend-failed' END, CASE WHEN verdict IN ('cancelled', 'held') THEN reason "
            "ELSE '' END, sides, number_up, color_mode, media FROM entries "
            "ORDER BY time, server, job_id, coalesce(job_uuid, ''), attempt;")


def journal_rows(jobs):
    """The journal's `jobs` attempts, each a tuple of the entries columns in the schema's order."""
    rng = random.Random(jobs)
    codes = [(f"C{c:03d}".encode(), [f"S{s}".encode() for s in range(8)]) for c in range(40)]
    users = [f"user{u:02d}".encode() for u in range(60)]
    queues = [f"queue{q:02d}" for q in range(12)]
    servers = ["print1", "print2", "print3"]
    currencies = {"print1": "EUR", "print2": "EUR", "print3": "USD"}
    outcomes = [("printed", "none", 0)] * 90 + [
        ("printed", "none", 1), ("printed", "none", None), ("warned", "code-not-listed", 0),
        ("cancelled", "code-not-listed", None), ("held", "missing-record", None),
        ("held", "journal-failed", None), ("cancelled", "code-not-required", None),
        ("printed", "none", 137), ("held", "inconsistent", None), ("warned", "none", 0)]
    step = DAYS * 86400 / jobs

    def rows():
        n = 0  # the attempts made so far: the n-th is at START + n * step
        job = 0
        while n < jobs:
            job += 1
            code, subs = rng.choice(codes)
            server = servers[job % 3]
            verdict, reason, status = rng.choice(outcomes)
            pages = None if rng.random() < 0.02 else rng.randint(1, 50)
            copies = rng.randint(1, 3)
            two_sided = rng.random() < 0.5
            colour = rng.random() < 0.3
            # The job's own columns, the same in each of its attempts.
            job_columns = (server, job, rng.choice(queues), rng.choice(users),
                           b"Document %d" % job, copies, pages, code, rng.choice(subs), 0)
            uuid = f"urn:uuid:00000000-0000-4000-8000-{job:012d}"
            attempt = 1
            # One job in twenty is held for its code first: that attempt is not the latest.
            if rng.random() < 0.05 and n + 1 < jobs:
                yield job_columns[:2] + (START + int(n * step),) + job_columns[2:] + (
                    "held", "code-not-listed", None, uuid, n + 1, None, 1, None, None, None,
                    None, None, None, None, attempt, 0)
                n += 1
                attempt = 2
            impressions = sheets = colour_impressions = amount = currency = None
            if pages is not None:
                impressions = pages * copies
                sheets = (pages + 1) // 2 * copies if two_sided else impressions
                colour_impressions = impressions if colour else 0
                if verdict in ("printed", "warned") and status == 0:
                    amount = 25 + 5 * impressions + 10 * colour_impressions
                    currency = currencies[server]
            yield job_columns[:2] + (START + int(n * step),) + job_columns[2:] + (
                verdict, reason, status, uuid, n + 1,
                "two-sided-long-edge" if two_sided else "one-sided", 1,
                "color" if colour else "monochrome", "iso_a4_210x297mm", impressions, sheets,
                colour_impressions, amount, currency, attempt, 1)
            n += 1

    return rows()


def make_journal(path, jobs):
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    db.executemany(f"INSERT INTO entries VALUES ({', '.join('?' * COLUMNS)})", journal_rows(jobs))
    db.commit()
    db.close()


# The same schema in PostgreSQL's types (the postgres column of server/journal/Schema.h).
POSTGRES_SCHEMA = """
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE entries (server text NOT NULL, job_id bigint NOT NULL, time bigint NOT NULL,
    queue text NOT NULL, user_name bytea NOT NULL, title bytea NOT NULL, copies bigint NOT NULL,
    pages bigint, main_code bytea NOT NULL, sub_code bytea NOT NULL, hold integer NOT NULL,
    verdict text NOT NULL, reason text NOT NULL, backend_status integer, job_uuid text,
    run_id bigint, sides text, number_up bigint, color_mode text, media text,
    impressions bigint, sheets bigint, colour_impressions bigint, amount bigint,
    currency text, attempt bigint NOT NULL DEFAULT 1, latest integer NOT NULL DEFAULT 1);
CREATE INDEX entries_by_time ON entries (time);
CREATE UNIQUE INDEX entries_by_uuid_attempt ON entries (job_uuid, attempt);
CREATE UNIQUE INDEX entries_by_job_attempt ON entries (server, job_id, attempt)
    WHERE job_uuid IS NULL;
INSERT INTO schema_version (version) VALUES (3);
"""

# The day of an entry in UTC, as sqlite3's date(time, 'unixepoch') writes it.
POSTGRES_DAY = "to_char(to_timestamp(time) AT TIME ZONE 'UTC', 'YYYY-MM-DD')"


def postgres_sums_sql():
    """sums_sql() in PostgreSQL's SQL: the same groups and sums."""
    sums = ("count(*), sum(pages), sum((pages IS NULL)::int), sum(copies * pages), "
            "sum(impressions), sum(sheets), sum(colour_impressions), sum(amount), "
            "sum((amount IS NULL)::int)")
    groups = [POSTGRES_DAY if g.startswith("date(") else g for g in GROUPS]
    statements = [f"SELECT {g}, {sums} FROM entries WHERE {PRINTED} GROUP BY {g} ORDER BY {g};"
                  for g in groups]
    statements.append(f"SELECT verdict, reason, backend_status, {sums} FROM entries "
                      f"WHERE latest = 1 AND (NOT ({PRINTED}) OR backend_status IS NULL) "
                      "GROUP BY verdict, reason, backend_status;")
    return "\n".join(statements)


def postgres_listing_sql():
    """listing_sql() in PostgreSQL's SQL, as a COPY: psql writes the rows as they come, where a
    SELECT's result would be held whole first."""
    return ("COPY (SELECT to_char(to_timestamp(time) AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD HH24:MI:SS'), server, queue, job_id, attempt, "
            "CASE latest WHEN 1 THEN 'yes' ELSE 'no' END, convert_from(user_name, 'UTF8'), "
            "convert_from(title, 'UTF8'), convert_from(main_code, 'UTF8'), '', "
            "convert_from(sub_code, 'UTF8'), '', copies, pages, impressions, sheets, "
            "colour_impressions, CASE WHEN amount IS NULL THEN '' ELSE (amount / 100) || '.' || "
            "lpad((amount % 100)::text, 2, '0') END, currency, "
            "CASE WHEN verdict IN ('cancelled', 'held') THEN verdict "
            "WHEN backend_status IS NULL THEN 'no-outcome' WHEN backend_status = 0 THEN 'printed' "
            "ELSE 'backend-failed' END, CASE WHEN verdict IN ('cancelled', 'held') THEN reason "
            "ELSE '' END, sides, number_up, color_mode, media FROM entries "
            "ORDER BY time, server, job_id, coalesce(job_uuid, ''), attempt) "
            "TO STDOUT (FORMAT csv);")


def copy_text(value):
    """`value` as a field of COPY's text format."""
    if value is None:
        return "\\N"
    if isinstance(value, bytes):
        return "\\\\x" + value.hex()  # bytea's hex form, its backslash escaped for COPY
    text = str(value)
    if any(c in text for c in "\\\t\n\r"):
        text = (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                .replace("\r", "\\r"))
    return text


class PostgresServer:
    """A PostgreSQL server of the benchmark's own: made with initdb in a temporary folder and run
    as the postgres user, serving a Unix socket in that folder only (no TCP), with a database
    `billing` of the user `billing` that every local connection may use without a password."""

    def __init__(self):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                       key=lambda p: [int(x) for x in re.findall(r"\d+", p)])
        if os.geteuid() != 0:
            sys.exit("report_bench.py: --postgres needs root (the server runs as postgres)")
        if not found or shutil.which("psql") is None:
            sys.exit("report_bench.py: --postgres needs PostgreSQL "
                     "(apt-get install postgresql postgresql-client)")
        self.bin = os.path.dirname(found[-1])
        self.postgres = pwd.getpwnam("postgres")
        self.folder = tempfile.mkdtemp(prefix="report-bench-pg-")
        os.chown(self.folder, self.postgres.pw_uid, self.postgres.pw_gid)
        self.data = os.path.join(self.folder, "data")
        self.log = os.path.join(self.folder, "server.log")
        self.started = False

    def as_postgres(self, args, **kwargs):
        return subprocess.run(args, user=self.postgres.pw_uid, group=self.postgres.pw_gid,
                              cwd=self.folder, check=False, **kwargs)

    def start(self):
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE}
        # C collation: the ORDER BYs sort as SQLite's do, bytes by their values. fsync=off
        # speeds the load only: nothing measured writes.
        steps = [[f"{self.bin}/initdb", "-D", self.data, "-A", "trust", "-U", "postgres",
                  "--locale=C", "-E", "UTF8", "--no-sync"],
                 [f"{self.bin}/pg_ctl", "-D", self.data, "-l", self.log, "-w", "-o",
                  f"-k {self.folder} -c listen_addresses= -c fsync=off", "start"]]
        for step in steps:
            done = self.as_postgres(step, **quiet)
            if done.returncode != 0:
                sys.exit(f"report_bench.py: {os.path.basename(step[0])} failed: "
                         f"{done.stderr.decode(errors='replace')} (see {self.log})")
            self.started = step is steps[-1]
        self.psql("CREATE USER billing", database="postgres", user="postgres")
        self.psql("CREATE DATABASE billing OWNER billing", database="postgres", user="postgres")

    def stop(self):
        if self.started:
            self.as_postgres([f"{self.bin}/pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def location(self):
        """The journal's location for billingcode-report, in libpq's keyword form."""
        return f"host={self.folder} dbname=billing user=billing"

    def client(self, database="billing", user="billing"):
        return ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.folder, "-U", user,
                "-d", database]

    def psql(self, sql, database="billing", user="billing", **kwargs):
        done = subprocess.run(self.client(database, user) + ["-c", sql], check=False,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
        if done.returncode != 0:
            sys.exit(f"report_bench.py: psql failed ({sql[:60]}...): "
                     f"{done.stderr.decode(errors='replace')}")

    def load(self, jobs):
        """A journal of `jobs` attempts, the rows make_journal() writes, in a new entries table:
        COPY'd, its indexes made after, then vacuumed so that no reader sets hint bits."""
        self.psql("DROP TABLE IF EXISTS entries, schema_version")
        indexes = [s for s in POSTGRES_SCHEMA.split(";") if "INDEX" in s]
        self.psql(";".join(s for s in POSTGRES_SCHEMA.split(";") if "INDEX" not in s))
        loader = subprocess.Popen(self.client() + ["-c", "COPY entries FROM STDIN"],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        lines = []
        for row in journal_rows(jobs):
            lines.append("\t".join(map(copy_text, row)) + "\n")
            if len(lines) == 10000:
                loader.stdin.write("".join(lines).encode())
                lines = []
        loader.stdin.write("".join(lines).encode())
        loader.stdin.close()
        if loader.wait() != 0:
            sys.exit("report_bench.py: the COPY into PostgreSQL failed")
        self.psql(";".join(indexes))
        self.psql("VACUUM (FREEZE, ANALYZE) entries")


def measure(args, folder):
    """Wall seconds, peak resident KiB and the file holding the standard output of `args`."""
    usage = os.path.join(folder, "time.txt")
    output = os.path.join(folder, "out.txt")
    start = time.perf_counter()
    with open(output, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-o", usage, "-f", "%M"] + args,
                              stdout=out, stderr=subprocess.PIPE, check=False,
                              env=dict(os.environ, TZ="UTC", LANG="C"))
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"report_bench.py: {args[0]} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace')}")
    with open(usage) as f:
        peak = int(f.read().split()[-1])
    return wall, peak, output


def compare(jobs, kind, commands, base, options, folder):
    """Runs `commands` (name: argv) in turns, each round starting at the next one, and prints
    each one's median wall time and largest peak beside `base`'s; the digest of each one's last
    standard output, by name."""
    walls = {name: [] for name in commands}
    peaks = {name: 0 for name in commands}
    digests = {}
    for turn in range(options.rounds):
        names = list(commands)
        names = names[turn % len(names):] + names[:turn % len(names)]
        for name in names:
            wall, peak, out = measure(commands[name], folder)
            walls[name].append(wall)
            peaks[name] = max(peaks[name], peak)
            with open(out, "rb") as f:
                digests[name] = hashlib.sha256(f.read()).digest()
    base_wall = statistics.median(walls[base])
    base_peak = peaks[base]
    for name in commands:
        wall = statistics.median(walls[name])
        print(f"{jobs:>8}  {kind:<9}  {name:<10}  {wall:>8.3f}  "
              f"{peaks[name] / 1024:>8.1f}  {wall / base_wall:>14.2f}  "
              f"{peaks[name] / base_peak:>16.2f}", flush=True)
    return digests


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("report")
    parser.add_argument("--old", help="another billingcode-report to compare (the same output)")
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="totals,jobs,html,html-jobs",
                        help="what to measure, of totals, jobs, html, html-jobs")
    parser.add_argument("--postgres", action="store_true",
                        help="also a PostgreSQL journal of the same rows, beside psql (as root)")
    parser.add_argument("--no-sqlite", action="store_true",
                        help="not the SQLite journals (with --postgres: PostgreSQL's only)")
    options = parser.parse_args()
    kinds = options.only.split(",")
    sizes = [int(s) for s in options.sizes.split(",")]
    # The report's standard output at each size and kind, that of the other journal must match.
    reported = {}
    with tempfile.TemporaryDirectory(prefix="report-bench-") as folder:
        page = os.path.join(folder, "page.html")
        if not options.no_sqlite:
            sums = os.path.join(folder, "sums.sql")
            with open(sums, "w") as f:
                f.write(sums_sql())
            listing = os.path.join(folder, "listing.sql")
            with open(listing, "w") as f:
                f.write(listing_sql())
            print(f"{'jobs':>8}  {'what':<9}  {'program':<10}  {'wall s':>8}  {'peak MiB':>8}  "
                  f"{'x sqlite3 time':>14}  {'x sqlite3 memory':>16}")
            for jobs in sizes:
                journal = os.path.join(folder, f"journal-{jobs}.sqlite")
                make_journal(journal, jobs)
                report = [options.report, "--journal", journal, "--utc"]
                sqlite = ["sqlite3", "-readonly", "-csv", journal]
                measured = {
                    "totals": {"report": report + ["--csv"],
                               "sqlite3": sqlite + [f".read {sums}"]},
                    "jobs": {"report": report + ["--jobs", "--csv"],
                             "sqlite3": sqlite + [f".read {listing}"]},
                    "html": {"report": report + ["--html", page],
                             "sqlite3": sqlite + [f".read {sums}"]},
                    "html-jobs": {"report": report + ["--html", page, "--jobs"],
                                  "sqlite3": sqlite + [f".read {sums}", f".read {listing}"]},
                }
                if options.old:
                    measured["totals"]["old report"] = ([options.old] +
                                                        measured["totals"]["report"][1:])
                for kind in kinds:
                    digests = compare(jobs, kind, measured[kind], "sqlite3", options, folder)
                    if (options.old and kind == "totals" and
                            digests["report"] != digests["old report"]):
                        sys.exit(f"report_bench.py: the two reports differ at {jobs} jobs")
                    reported[jobs, kind] = digests["report"]
                os.unlink(journal)
        if options.postgres:
            compare_postgres(options, sizes, kinds, reported, folder, page)


def compare_postgres(options, sizes, kinds, reported, folder, page):
    """The same reports of a PostgreSQL journal, beside psql running the same queries; each
    report's output must be the SQLite journal's."""
    sums = os.path.join(folder, "sums-postgres.sql")
    with open(sums, "w") as f:
        f.write(postgres_sums_sql())
    listing = os.path.join(folder, "listing-postgres.sql")
    with open(listing, "w") as f:
        f.write(postgres_listing_sql())
    # The spool a PostgreSQL journal's report reads for the entries not sent yet: none here.
    spool = os.path.join(folder, "no-spool.sqlite")
    server = PostgresServer()
    try:
        server.start()
        if not options.no_sqlite:
            print()
        print(f"{'jobs':>8}  {'what':<9}  {'program':<10}  {'wall s':>8}  {'peak MiB':>8}  "
              f"{'x psql time':>14}  {'x psql memory':>16}   (PostgreSQL journal)")
        for jobs in sizes:
            server.load(jobs)
            report = [options.report, "--journal", server.location(), "--spool", spool, "--utc"]
            psql = server.client() + ["--csv"]
            measured = {
                "totals": {"report": report + ["--csv"], "psql": psql + ["-f", sums]},
                "jobs": {"report": report + ["--jobs", "--csv"], "psql": psql + ["-f", listing]},
                "html": {"report": report + ["--html", page], "psql": psql + ["-f", sums]},
                "html-jobs": {"report": report + ["--html", page, "--jobs"],
                              "psql": psql + ["-f", sums, "-f", listing]},
            }
            for kind in kinds:
                digests = compare(jobs, kind, measured[kind], "psql", options, folder)
                if kind in ("totals", "jobs") and reported.get((jobs, kind), digests["report"]) \
                        != digests["report"]:
                    sys.exit(f"report_bench.py: the report of {jobs} jobs ({kind}) differs "
                             "between the SQLite and the PostgreSQL journal")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
