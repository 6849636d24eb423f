#!/usr/bin/python3
"""CPU time of the process that runs the dialog, idle with the port open and while monitoring, then
both again with the PV trend window open.

The dialog runs in session_figures (the real dialog and its threads, nothing else running while the
phases are timed) against transmitter-sim as a separate process on COM3. CPU time comes from /proc
every half second; a figure is CPU seconds per second of wall time, in percent of one core."""
import subprocess
import threading
import time

import perf_common as pc

args = pc.arguments(__doc__, runs=3, seconds=(60, "seconds of each phase"),
                    blink=(1, "1: the focused edit's caret blinks, as it does for a person; 0: it does not"))
phases = {"idle": [], "monitoring": [], "trend_idle": [], "trend_monitoring": []}
traces = []
for run in range(args.runs):
    with pc.SimulatorChild(args) as device:
        process = subprocess.Popen([pc.program(args, "bench/session_figures"), "cpu", "--seconds", str(args.seconds)]
                                   + ([] if args.blink else ["--no-blink"]),
                                   env=pc.qt_environment(device.folder), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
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
            raise SystemExit("session_figures cpu failed")

    def cpu_at(t):
        # The sample nearest after t: samples are half a second apart.
        return next(c for w, c in trace if w >= t)

    order = ["idle", "monitoring", "trend_idle", "trend_monitoring", "end"]
    bounds = [(a, marks[a], marks[b]) for a, b in zip(order, order[1:])]
    for name, start, end in bounds:
        # Half a second in from each mark: the clicks themselves are not the phase.
        a, b = start + 0.5, end - 0.5
        ta = next(w for w, _ in trace if w >= a)
        tb = max(w for w, _ in trace if w <= b)
        phases[name].append(100 * (cpu_at(tb) - cpu_at(ta)) / (tb - ta))
    t0 = marks["idle"]
    traces.append([(w - t0, c) for w, c in trace])

result = {name: pc.spread(values) for name, values in phases.items()}
result["per_run_percent"] = phases
# Monitoring with the trend window open against monitoring without it, run by run.
result["trend_monitoring_ratio"] = pc.spread([t / m for t, m in zip(phases["trend_monitoring"], phases["monitoring"])])
result["process"] = "session_figures (the dialog, offscreen); transmitter-sim in its own process"
for name, values in phases.items():
    print(pc.describe(f"CPU {name}", values, "% of a core"))
    s = pc.spread(values)
    print(f"  = {s['median'] * 600:.1f} ms of CPU per minute of wall time at the median")
ratio = result["trend_monitoring_ratio"]
print(f"monitoring with the trend window open / without: {ratio['median']:.2f} (median of {ratio['n']} runs)")
result["caret_blinks"] = bool(args.blink)
name = "cpu" if args.blink else "cpu-no-blink"
pc.write_json(args, name, result)

plt = pc.plt()
fig, ax = plt.subplots(figsize=(8, 3.5))
for i, trace in enumerate(traces):
    xs = [w for w, _ in trace[1:]]
    rates = [100 * (c1 - c0) / (w1 - w0) for (w0, c0), (w1, c1) in zip(trace, trace[1:])]
    ax.plot(xs, rates, linewidth=0.8, label=f"run {i + 1}")
for k, label in enumerate(["idle, port open", "monitoring", "trend open, idle", "trend open, monitoring"]):
    if k > 0:
        ax.axvline(args.seconds * k, color="gray", linestyle="--")
    ax.text(args.seconds * (k + 0.02), ax.get_ylim()[1] * 0.9, label, fontsize=8)
ax.set_xlabel("seconds since the port was opened")
ax.set_ylabel("CPU, % of one core (0.5 s bins)")
ax.legend(fontsize=8)
ax.grid(alpha=0.3)
fig.tight_layout()
fig.savefig(f"{args.out}/{name}.png", dpi=100)
print(f"wrote {args.out}/{name}.png")
