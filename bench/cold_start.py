#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's cold start against its floor: the time from starting a program to its first
top-level window being mapped on the X display, for dsf-generator and for a program with the
toolkit's widgets alone that shows the same controls (dsf-bench-bare-window). The two run in
turns, so that both see the same machine; the medians and their ratio are printed.

Run under an X server, e.g. scripts/cold-start.sh (xvfb-run). The page cache is not dropped:
this is the start of a program whose files were read before, as on a desktop.

Usage: cold_start.py WINDOW_PROGRAM FLOOR_PROGRAM [ROUNDS]
"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time


class MapEvents:
    """The MapNotify lines that xev prints for the display's top-level windows, read straight
    from the pipe, so that none waits unseen in a buffer."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pending = b""

    def skip(self):
        """Forgets what came so far (the windows of an ended program going)."""
        while select.select([self.process.stdout], [], [], 0)[0]:
            if not os.read(self.process.stdout.fileno(), 65536):
                break
        self.pending = b""

    def wait_for_map(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.startswith(b"MapNotify"):
                    return True
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return False
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return False
            self.pending += chunk

    def close(self):
        self.process.terminate()
        self.process.wait()


def time_to_map(program, events, home):
    """Seconds from starting `program` to its first window being mapped."""
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="xcb")
    events.skip()
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not events.wait_for_map(30):
            raise RuntimeError(f"{program}: no window within 30 s")
        return time.monotonic() - start
    finally:
        process.terminate()
        process.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    window, floor = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    events = MapEvents()
    time.sleep(0.5)
    times = {window: [], floor: []}
    try:
        with tempfile.TemporaryDirectory() as home:
            for program in (window, floor):  # once each, unmeasured: the files are read
                time_to_map(program, events, home)
            for _ in range(rounds):
                for program in (window, floor):
                    times[program].append(time_to_map(program, events, home))
                    time.sleep(0.2)  # the ended program's windows gone
    finally:
        events.close()
    window_ms = statistics.median(times[window]) * 1000
    floor_ms = statistics.median(times[floor]) * 1000
    print(f"{'program':<28}{'median ms':>10}{'min ms':>10}{'max ms':>10}")
    for program in (window, floor):
        values = [t * 1000 for t in times[program]]
        print(f"{os.path.basename(program):<28}{statistics.median(values):>10.1f}"
              f"{min(values):>10.1f}{max(values):>10.1f}")
    print(f"cold start {window_ms / floor_ms:.2f}x the bare window ({rounds} rounds each)")


if __name__ == "__main__":
    main()
