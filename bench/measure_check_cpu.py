#!/usr/bin/python3
"""CPU time of the process that runs the dialog while the check window waits for a point's PV to
settle, against monitoring in the main window alone.

session_figures check runs the real dialog against transmitter-sim as a process of its own on COM3,
its sensor held at 50 °C (--temperature 50, the default noise of ±0.02 °C): first the main window
monitors, then the check window reads the PV for an as-found point at 50 °C with a settle time longer
than the phase, so the PV is settling all through it (the PV, the settle text and the progress bar
change with every reading). The check is cancelled at the end; its record goes to a temporary
XDG_DATA_HOME. CPU time comes from /proc every half second, as in measure_cpu.py; a figure is CPU
seconds per second of wall time, in percent of one core."""
import shutil
import subprocess
import tempfile
import threading
import time

import perf_common as pc

args = pc.arguments(__doc__, runs=3, seconds=(40, "seconds of each phase"),
                    blink=(1, "1: the focused edit's caret blinks, as it does for a person; 0: it does not"))
phases = {"monitoring": [], "check_settling": []}
traces = []
for run in range(args.runs):
    data = tempfile.mkdtemp(prefix="veldrin-perf-data-")
    with pc.SimulatorChild(args, options=["--temperature", "50"]) as device:
        env = pc.qt_environment(device.folder)
        env["XDG_DATA_HOME"] = data
        errors = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen([pc.program(args, "bench/session_figures"), "check", "--seconds", str(args.seconds)]
                                   + ([] if args.blink else ["--no-blink"]),
                                   env=env, stdout=subprocess.PIPE, stderr=errors, text=True)
        marks = {}
        reader = threading.Thread(target=lambda: marks.update({n: w for n, _, w in pc.read_marks(process)}))
        reader.start()
        trace = []
        while process.poll() is None:
            try:
                trace.append((time.monotonic(), pc.cpu_seconds(process.pid)))
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.5)
        reader.join()
        if process.wait() != 0 or "end" not in marks:
            errors.seek(0)
            reasons = [line for line in errors.read().splitlines() if line.startswith("session_figures")]
            raise SystemExit("session_figures check failed: " + ("; ".join(reasons) or "see its output"))
    shutil.rmtree(data, ignore_errors=True)

    def cpu_at(t):
        return next(c for w, c in trace if w >= t)

    bounds = [("monitoring", marks["monitoring"], marks["check_window"]),
              ("check_settling", marks["check_settling"], marks["end"])]
    for name, start, end in bounds:
        # Half a second in from each end: the clicks themselves are not the phase.
        a, b = start + 0.5, end - 0.5
        ta = next(w for w, _ in trace if w >= a)
        tb = max(w for w, _ in trace if w <= b)
        phases[name].append(100 * (cpu_at(tb) - cpu_at(ta)) / (tb - ta))
    t0 = marks["monitoring"]
    traces.append([(w - t0, c) for w, c in trace])

result = {name: pc.spread(values) for name, values in phases.items()}
result["per_run_percent"] = phases
result["check_settling_ratio"] = pc.spread([c / m for c, m in zip(phases["check_settling"], phases["monitoring"])])
result["process"] = "session_figures (the dialog and the check window, offscreen); transmitter-sim in its own process"
result["caret_blinks"] = bool(args.blink)
for name, values in phases.items():
    print(pc.describe(f"CPU {name}", values, "% of a core"))
    s = pc.spread(values)
    print(f"  = {s['median'] * 600:.1f} ms of CPU per minute of wall time at the median")
ratio = result["check_settling_ratio"]
print(f"check window settling / main window monitoring: {ratio['median']:.2f} (median of {ratio['n']} runs)")
name = "cpu-check" if args.blink else "cpu-check-no-blink"
pc.write_json(args, name, result)
