#!/usr/bin/python3
"""Start-up of the real VELDRIN executable on a virtual X server: from process start to its window
being mapped (the X server's MapNotify, watched on the root window), and its resident memory a second
later (VmRSS from /proc)."""
import os
import select
import shutil
import subprocess
import tempfile
import time

from Xlib import X, display

import perf_common as pc

args = pc.arguments(__doc__, runs=10)


def virtual_display():
    """A virtual X server on the first display number that takes it, and a connection to it."""
    for number in range(90, 130):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stderr=subprocess.DEVNULL)
        for attempt in range(50):
            if server.poll() is not None:
                break  # the number was taken after all
            try:
                return server, number, display.Display(f":{number}")
            except display.error.DisplayConnectionError:
                time.sleep(0.1)
        server.kill()
        server.wait()
    raise SystemExit("no virtual X server could be started")


server, number, screen = virtual_display()
screen.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
screen.sync()

com_dir = tempfile.mkdtemp(prefix="veldrin-perf-")  # no ports: start-up does not probe
env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb", VELDRIN_COM_DIR=com_dir)
startup, rss = [], []
try:
    for run in range(args.runs):
        while screen.pending_events():
            screen.next_event()
        started = time.monotonic()
        process = subprocess.Popen([pc.program(args, "app/VELDRIN")], env=env)
        shown = None
        while shown is None and time.monotonic() - started < 20:
            if not screen.pending_events():
                select.select([screen.fileno()], [], [], 0.5)
            while screen.pending_events():
                if screen.next_event().type == X.MapNotify:
                    shown = time.monotonic()
                    break
        if shown is None:
            process.kill()
            raise SystemExit("VELDRIN showed no window")
        time.sleep(1)
        with open(f"/proc/{process.pid}/status") as f:
            rss.append(next(int(s.split()[1]) for s in f if s.startswith("VmRSS")) / 1024)
        startup.append((shown - started) * 1000)
        process.terminate()
        process.wait(timeout=10)
finally:
    screen.close()
    server.terminate()
    server.wait()
    shutil.rmtree(com_dir, ignore_errors=True)

result = {"startup_ms": pc.spread(startup), "rss_mb": pc.spread(rss), "samples": {"startup_ms": startup, "rss_mb": rss}}
print(pc.describe("start-up to window mapped", startup, "ms"))
print(pc.describe("resident memory after start", rss, "MB"))
pc.write_json(args, "startup", result)
