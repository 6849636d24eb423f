#!/usr/bin/python3
"""The port drop-down: twenty COMn entries (ten live pseudo-terminals, ten links to absent devices),
timed on the window thread: the handler's twenty probes alone, and the whole drop-down with its list."""
import json
import subprocess

import perf_common as pc

args = pc.arguments(__doc__, runs=5, drops=(20, "drop-downs per run"))
handler, whole = [], []
for run in range(args.runs):
    out = subprocess.run([pc.program(args, "bench/session_figures"), "dropdown", "--runs", str(args.drops)],
                         env=pc.qt_environment(), capture_output=True, text=True, timeout=120)
    line = next((s for s in out.stdout.splitlines() if s.startswith("{")), None)
    if out.returncode != 0 or line is None:
        raise SystemExit(f"session_figures dropdown failed ({out.returncode}): {out.stderr[-2000:]}")
    data = json.loads(line)
    # The first drop-down of a run also builds the popup: kept, it is what a person meets first.
    handler += data["handler_ms"]
    whole += data["dropdown_ms"]

result = {"handler_ms": pc.spread(handler), "dropdown_ms": pc.spread(whole),
          "samples": {"handler_ms": handler, "dropdown_ms": whole}}
print(pc.describe("drop-down handler (20 probes)", handler, "ms"))
print(pc.describe("drop-down with its list", whole, "ms"))
pc.write_json(args, "dropdown", result)
