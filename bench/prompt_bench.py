#!/usr/bin/env python3
"""What billingcode-prompt costs: the print server's CPU time with many agents watching it, and
one agent's resident memory.

Usage: prompt_bench.py BILLINGCODE_PROMPT BILLINGCODE FAKE_BACKEND POLICY [--agents N]
                       [--seconds S] [--rounds R]
  e.g. xvfb-run -a -s "-screen 0 1280x1024x24" bench/prompt_bench.py \
           build/default/client/prompt/billingcode-prompt build/default/queue/billingcode \
           build/default/tests/queue/bc_fake_backend \
           server/queue/billingcode-cupsd-policy.conf.example

Starts a cupsd of its own (a local socket in a temporary folder, as the tests' private cupsd;
run as root, under an X server: xvfb-run) with the billed queues' policy as its default policy
and cupsd's default limits (MaxClients, MaxSubscriptions), and a queue that holds a job without
a code for its codes. Then, in turns, for S seconds each (R rounds): no agent, and N agents
(each its own session: no session bus, so none is told of another; all as the user nobody, as
people's agents are theirs) subscribed and pulling events, with no job coming. For each turn the
CPU time cupsd spent (user and system, from /proc/PID/stat) per minute. Last, one agent alone:
its resident memory (VmRSS, /proc/PID/status, and how much of it is the process's own, the rest
being the shared libraries' pages) once it watches, and once it shows the window of a held job.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
NOBODY = 65534


def run(args, env, check=True):
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise SystemExit(f"{' '.join(args)}: {done.stderr.strip()}")
    return done


def cpu_seconds(pid):
    """User and system CPU time of process `pid` so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    """Process `pid`'s resident memory (VmRSS) and the part of it that is its own (private
    pages, from smaps_rollup: the shared libraries' pages are every GTK program's), in KiB."""
    resident = private = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                resident = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
    return resident, private


def trace_of(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def wait_until(ready, limit, what):
    end = time.monotonic() + limit
    while not ready():
        if time.monotonic() > end:
            raise SystemExit(f"prompt_bench.py: {what} within {limit} s")
        time.sleep(0.2)


class Agents:
    """N agents as nobody, each with its own trace and no session bus."""

    def __init__(self, program, count, root, env):
        self.traces, self.processes = [], []
        for i in range(count):
            home = os.path.join(root, f"agent{i}")
            os.makedirs(home)
            os.chown(home, NOBODY, NOBODY)
            trace = os.path.join(home, "trace.json")
            agent_env = dict(env, HOME=home, XDG_RUNTIME_DIR=home,
                             BILLINGCODE_PROMPT_TRACE=trace, USER="nobody", LOGNAME="nobody")
            log = open(os.path.join(home, "log"), "w")
            self.processes.append(subprocess.Popen(
                ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", program],
                env=agent_env, stdout=log, stderr=log))
            self.traces.append(trace)

    def watching(self):
        return sum(trace_of(t).get("status", {}).get("kind") == "watching" for t in self.traces)

    def stop(self):
        for p in self.processes:
            p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=15)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("prompt")
    parser.add_argument("billingcode")
    parser.add_argument("fake_backend")
    parser.add_argument("policy")
    parser.add_argument("--agents", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("prompt_bench.py: a private cupsd runs as root", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("prompt_bench.py: the agents need an X server (run under xvfb-run)", file=sys.stderr)
        return 2
    prompt = os.path.abspath(args.prompt)

    root = tempfile.mkdtemp(prefix="bc-prompt-bench-")
    os.chmod(root, 0o755)
    cupsd = None
    agents = None
    try:
        for folder in ("conf", "spool", "cache", "state", "log", "journal", "docs", "bin/filter",
                       "bin/backend", "bin/daemon", "sessions"):
            os.makedirs(os.path.join(root, folder))
        os.chmod(os.path.join(root, "sessions"), 0o755)
        shutil.copy(args.billingcode, os.path.join(root, "bin/backend/billingcode"))
        os.chmod(os.path.join(root, "bin/backend/billingcode"), 0o700)
        shutil.copy(args.fake_backend, os.path.join(root, "bin/backend/fake"))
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
                    f"ErrorLog {root}/log/error_log\nPageLog {root}/log/page_log\n")
        with open(args.policy) as f:
            policy = f.read()
        with open(os.path.join(root, "conf/cupsd.conf"), "w") as f:
            f.write(f"Listen {socket}\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                    "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                    "DefaultPolicy billingcode\n" + policy)
        with open(os.path.join(root, "conf/billingcode.conf"), "w") as f:
            f.write(f"Journal {root}/journal/journal.sqlite\nPolicy require-main-code\n"
                    "OnRefusal hold\n")
        document = os.path.join(root, "docs/two-pages.pdf")
        shutil.copy(os.path.join(DATA, "queue", "two-pages.pdf"), document)
        os.chmod(document, 0o644)
        env = dict(os.environ, CUPS_SERVER=socket)
        log = open(os.path.join(root, "log/cupsd.out"), "w")
        cupsd = subprocess.Popen(["cupsd", "-f", "-c", f"{root}/conf/cupsd.conf", "-s",
                                  f"{root}/conf/cups-files.conf"], stdout=log, stderr=log)
        wait_until(lambda: run(["lpstat", "-r"], env, False).stdout.startswith(
            "scheduler is running"), 20, "cupsd did not answer")
        run(["lpadmin", "-p", "held", "-E", "-v", "billingcode:fake://held", "-o",
             "printer-op-policy=billingcode"], env)

        # The agents' sessions: the X server's cookie readable by nobody, no session bus.
        session = dict(env, NO_AT_BRIDGE="1", GDK_BACKEND="x11", GSETTINGS_BACKEND="memory",
                       DBUS_SESSION_BUS_ADDRESS=f"unix:path={root}/no-session-bus")
        if os.environ.get("XAUTHORITY"):
            cookie = os.path.join(root, "Xauthority")
            shutil.copy(os.environ["XAUTHORITY"], cookie)
            os.chown(cookie, NOBODY, NOBODY)
            session["XAUTHORITY"] = cookie

        def measure():
            start, before = time.monotonic(), cpu_seconds(cupsd.pid)
            time.sleep(args.seconds)
            return (cpu_seconds(cupsd.pid) - before) / ((time.monotonic() - start) / 60)

        per_minute = {"none": [], "agents": []}
        for r in range(args.rounds):
            per_minute["none"].append(measure())
            sessions = os.path.join(root, "sessions", f"round{r}")
            os.makedirs(sessions)
            agents = Agents(prompt, args.agents, sessions, session)
            wait_until(lambda: agents.watching() == args.agents, 300,
                       f"not all {args.agents} agents watched the server")
            per_minute["agents"].append(measure())
            agents.stop()
            agents = None
        none = statistics.median(per_minute["none"])
        many = statistics.median(per_minute["agents"])
        print(f"cupsd CPU time per minute, no agent:      {none * 1000:8.1f} ms "
              f"(rounds: {', '.join(f'{x * 1000:.1f}' for x in per_minute['none'])})")
        print(f"cupsd CPU time per minute, {args.agents} agents:  {many * 1000:8.1f} ms "
              f"(rounds: {', '.join(f'{x * 1000:.1f}' for x in per_minute['agents'])})")
        print(f"  each agent costs cupsd {(many - none) / args.agents * 1000:.2f} ms a minute, "
              f"{(many - none) / 60 * 100:.2f} % of one CPU for all {args.agents}")

        # One agent alone: its memory watching, then with the window of a held job.
        alone = os.path.join(root, "sessions", "alone")
        os.makedirs(alone)
        agents = Agents(prompt, 1, alone, session)
        wait_until(lambda: agents.watching() == 1, 60, "the agent did not watch the server")
        time.sleep(2)
        idle = memory_kib(agents.processes[0].pid)
        sent = run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "lp",
                    "-d", "held", "-t", "bench", document], env)
        job = int(sent.stdout.split("held-")[1].split()[0])
        wait_until(lambda: any(w.get("job") == job and w.get("mapped")
                               for w in trace_of(agents.traces[0]).get("windows", [])),
                   60, "no window for the held job")
        time.sleep(2)
        shown = memory_kib(agents.processes[0].pid)
        for what, (resident, private) in (("watching", idle), ("with one held job's window", shown)):
            print(f"one agent's resident memory, {what}: {resident / 1024:.1f} MiB "
                  f"({private / 1024:.1f} MiB of it its own)")
        run(["cancel", str(job)], env, False)
    finally:
        if agents:
            agents.stop()
        if cupsd:
            cupsd.terminate()
            cupsd.wait()
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
