#!/usr/bin/env python3
"""pde-print's time to a mapped dialog and its peak memory, with a large document and a small one.

Usage: pde_print_startup.py PDE_PRINT [ROUNDS] [SMALL_MB LARGE_MB]

Needs an X server without a window manager (run it under `xvfb-run -a`). Makes a PDF and a text
document of SMALL_MB and LARGE_MB (1 and 100 unless given) in a scratch folder, then in each
round starts `pde-print --output FILE.pdf DOCUMENT` with each document once, in turns (the order
rotating), and times it from spawn to the moment the X server maps its dialog (a MapNotify of a
top-level window, watched through Xlib); the program is then ended and its peak resident size
read from wait4's rusage. Prints each document's median time, its quartiles, its median peak
memory, and the large document's ratios to the small one of the same kind.
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class MapWatcher:
    """Top-level windows of the X server's screen as they are mapped."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display (run under xvfb-run -a)")
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)
        self.event = ctypes.create_string_buffer(192)  # sizeof(XEvent)

    def drain(self):
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, self.event)

    def wait_for_map(self, deadline, pid):
        """The time a top-level window that is not override-redirect was mapped; None when the
        program `pid` ended first (its status is then in self.ended) or the deadline passed."""
        self.ended = None
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                raw = self.event.raw
                kind = int.from_bytes(raw[0:4], "little")
                override_redirect = int.from_bytes(raw[48:52], "little")  # XMapEvent's
                if kind == MAP_NOTIFY and not override_redirect:
                    return time.perf_counter_ns()
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                self.ended = status
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], min(left, 0.05))


def make_documents(folder, megabytes):
    """A PDF (its signature, then filler) and a text of each size; name -> path."""
    documents = {}
    line = b"The quick brown fox jumps over the lazy dog, line after line of a long text.\n"
    for mb in megabytes:
        size = mb * 1024 * 1024
        for kind, head in (("pdf", b"%PDF-1.4\n"), ("txt", b"")):
            path = os.path.join(folder, f"document-{mb}MB.{kind}")
            with open(path, "wb") as f:
                f.write(head)
                block = (line * (1024 * 1024 // len(line) + 1))[:1024 * 1024]
                left = size - len(head)
                while left > 0:
                    f.write(block[:left])
                    left -= min(left, len(block))
            documents[f"{kind} {mb} MB"] = path
    return documents


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    small, large = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (1, 100)
    folder = tempfile.mkdtemp(prefix="pde-print-bench-")
    try:
        documents = make_documents(folder, (small, large))
        watcher = MapWatcher()
        env = dict(os.environ, GDK_BACKEND="x11", GTK_THEME="Adwaita", NO_AT_BRIDGE="1")
        devnull = os.open(os.devnull, os.O_RDWR)
        names = list(documents)
        times = {name: [] for name in names}
        peaks = {name: [] for name in names}
        output = os.path.join(folder, "out.pdf")
        for r in range(rounds + 1):  # the first round warms the caches and is not counted
            for i in range(len(names)):
                name = names[(r + i) % len(names)]
                watcher.drain()
                args = [program, "--output", output, documents[name]]
                errors = os.open(os.path.join(folder, "stderr"),
                                 os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                start = time.perf_counter_ns()
                pid = os.posix_spawn(program, args, env, file_actions=[
                    (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
                    (os.POSIX_SPAWN_DUP2, errors, 2)])
                os.close(errors)
                mapped = watcher.wait_for_map(time.monotonic() + 30, pid)
                if watcher.ended is None:
                    os.kill(pid, signal.SIGKILL)
                    _, _, usage = os.wait4(pid, 0)
                if mapped is None:
                    with open(os.path.join(folder, "stderr"), errors="replace") as f:
                        said = f.read().strip()
                    why = (f"it ended first (status {watcher.ended})" if watcher.ended is not None
                           else "none within 30 s")
                    print(f"{name}: no dialog was mapped: {why}; it said: {said or 'nothing'}")
                    return 1
                if r > 0:
                    times[name].append((mapped - start) / 1e6)
                    peaks[name].append(usage.ru_maxrss / 1024)
        medians = {}
        for name in names:
            q = statistics.quantiles(times[name], n=4)
            medians[name] = (statistics.median(times[name]), statistics.median(peaks[name]))
            print(f"{name:12} {medians[name][0]:8.1f} ms (quartiles {q[0]:.1f}-{q[2]:.1f})  "
                  f"peak {medians[name][1]:6.1f} MB (range {min(peaks[name]):.1f}-"
                  f"{max(peaks[name]):.1f})")
        for kind in ("pdf", "txt"):
            t_small, m_small = medians[f"{kind} {small} MB"]
            t_large, m_large = medians[f"{kind} {large} MB"]
            print(f"{kind}: {large} MB / {small} MB: time {t_large / t_small:.2f}, "
                  f"peak memory {m_large / m_small:.2f}")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


sys.exit(main())
