#!/usr/bin/python3
"""Closing the window while monitoring: from the close box to the end of the process.

session_figures monitors COM3 (transmitter-sim in its own process), waits a random part of a cycle,
prints the time and closes the window; the figure ends when this script sees the process end."""
import random
import subprocess
import time

import perf_common as pc

args = pc.arguments(__doc__, runs=10)
random.seed(1)
times = []
with pc.SimulatorChild(args) as device:
    for run in range(args.runs):
        after = random.randint(1, 1100)  # anywhere in a monitoring cycle, the pause included
        process = subprocess.Popen([pc.program(args, "bench/session_figures"), "close", "--after-ms", str(after)],
                                   env=pc.qt_environment(device.folder), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        marks = list(pc.read_marks(process))
        process.wait()
        ended = time.monotonic()
        if process.returncode != 0 or not marks:
            raise SystemExit(f"session_figures close failed ({process.returncode})")
        times.append((ended - marks[0][1]) * 1000)

result = {"close_ms": pc.spread(times), "samples_ms": times}
print(pc.describe("close while monitoring", times, "ms"))
pc.write_json(args, "close", result)
