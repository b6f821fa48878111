#!/usr/bin/env python3
"""The time the GTK module adds to showing GTK 3's print dialog.

Usage: dialog_show.py BENCH_DIALOG_SHOW GTK_PATH [PROCESSES] [DIALOGS]

Runs bench_dialog_show in fresh processes, in turns with and without the module
(GTK_MODULES=billingcode-gtk-module, GTK_PATH the build's gtkmodule/gtk-3.0), each showing
DIALOGS dialogs one after the other, under the X server of DISPLAY (run it under xvfb-run).
Prints, for the first dialog of a process (which loads the panel's bundle) and for the later
ones, to the dialog's first draw and until GTK has nothing left to do (bench/DialogShow.cpp),
and for the first dialog timed from before gtk_init (which loads the module),
the median time with and without the module, their ratio, and the spread of the ratio (lowest
and highest ratio of one process's figure to its partner process's).
"""
import os
import statistics
import subprocess
import sys


def run(program, dialogs, env):
    out = subprocess.run([program, str(dialogs)], env=env, capture_output=True, text=True,
                         check=True).stdout
    return [tuple(float(x) for x in line.split()) for line in out.splitlines()]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    program, gtk_path = sys.argv[1], sys.argv[2]
    processes = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    dialogs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    base = dict(os.environ, NO_AT_BRIDGE="1", GDK_BACKEND="x11", GTK_THEME="Adwaita",
                GSETTINGS_BACKEND="memory", BILLINGCODE_PANEL="all")
    base.pop("GTK_MODULES", None)
    withModule = dict(base, GTK_PATH=gtk_path, GTK_MODULES="billingcode-gtk-module")
    # (figure, which dialogs, which time): each a list per process, with and without
    figures = {(d, t): {"with": [], "without": []}
               for d in ("first dialog", "later dialogs", "from gtk_init") for t in (0, 1)}
    for p in range(processes):
        order = [("with", withModule), ("without", base)]
        if p % 2:
            order.reverse()
        for name, env in order:
            times = run(program, dialogs, env)
            for t in (0, 1):
                figures[("first dialog", t)][name].append(times[0][t])
                later = [x[t] for x in times[1:]] or [times[0][t]]
                figures[("later dialogs", t)][name].append(statistics.median(later))
                # the first dialog timed from before gtk_init, the module's loading included
                figures[("from gtk_init", t)][name].append(times[0][2 + t])
    for (label, t), f in figures.items():
        w, wo = statistics.median(f["with"]), statistics.median(f["without"])
        ratios = [a / b for a, b in zip(f["with"], f["without"])]
        what = "first draw" if t == 0 else "settled"
        print(f"{label:14} {what:10} with {w:8.3f} ms  without {wo:8.3f} ms  "
              f"ratio {w / wo:5.3f} ({min(ratios):.2f}-{max(ratios):.2f})")
    return 0


sys.exit(main())
