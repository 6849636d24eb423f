#!/usr/bin/python3
"""Reply latency and the monitoring cycle: the real dialog monitoring a simulator paced at 1200 baud.

Latency: from the simulator writing a PV reply's last byte to the PV edit showing the value. The read
interval time-out (100 ms after the last byte) is the floor. Cycle: the time between two PV requests,
against the 800 ms pause plus the line and the device's answer delay."""
import json
import subprocess

import perf_common as pc

FLOOR_MS = 100.0  # the read returns when no byte followed the last one for this long
PAUSE_MS = 800.0
# The reply's 8 bytes at 1200 baud, 10 bits a byte. The simulator paces its replies only: the request
# reaches it at once over the pseudo-terminal, where a real line adds its 33 ms to every cycle.
LINE_MS = 8 * 10 / 1.2
DEVICE_MS = 20.0  # the simulator's answer delay

args = pc.arguments(__doc__, runs=1, replies=(120, "PV replies per run"))
latencies, cycles = [], []
for run in range(args.runs):
    out = subprocess.run([pc.program(args, "bench/session_figures"), "latency", "--replies", str(args.replies)],
                         env=pc.qt_environment(), capture_output=True, text=True, timeout=args.replies * 3 + 60)
    line = next((s for s in out.stdout.splitlines() if s.startswith("{")), None)
    if out.returncode != 0 or line is None:
        raise SystemExit(f"session_figures latency failed ({out.returncode}): {out.stderr[-2000:]}")
    data = json.loads(line)
    latencies += data["latency_ms"]
    requests = data["request_s"]
    cycles += [(b - a) * 1000 for a, b in zip(requests, requests[1:])]

expected_cycle = PAUSE_MS + LINE_MS + DEVICE_MS + FLOOR_MS
cycle = pc.spread(cycles)
result = {
    "latency_ms": pc.spread(latencies),
    "latency_above_floor_ms": pc.spread([x - FLOOR_MS for x in latencies]),
    "floor_ms": FLOOR_MS,
    "cycle_ms": cycle,
    "expected_cycle_ms": expected_cycle,
    "updates_per_minute": 60000 / cycle["median"] if cycles else None,
    "expected_updates_per_minute": 60000 / expected_cycle,
    "samples": {"latency_ms": latencies, "cycle_ms": cycles},
}
print(pc.describe("reply latency", latencies, "ms"))
print(pc.describe("monitoring cycle", cycles, "ms"))
print(f"PV updates per minute: {result['updates_per_minute']:.1f} (expected {result['expected_updates_per_minute']:.1f})")
pc.write_json(args, "latency", result)

plt = pc.plt()
fig, (hist, cdf) = plt.subplots(1, 2, figsize=(10, 3.8))
hist.hist(latencies, bins=40, color="#4477aa")
hist.axvline(FLOOR_MS, color="#cc3311", linestyle="--", label="floor: 100 ms interval time-out")
hist.axvline(FLOOR_MS + 15, color="#ee7733", linestyle=":", label="goal: floor + 15 ms")
hist.set_xlabel("last reply byte to PV shown (ms)")
hist.set_ylabel("replies")
hist.legend(fontsize=8)
ordered = sorted(latencies)
cdf.plot(ordered, [(i + 1) / len(ordered) for i in range(len(ordered))], color="#4477aa")
cdf.axvline(FLOOR_MS, color="#cc3311", linestyle="--")
cdf.axvline(FLOOR_MS + 15, color="#ee7733", linestyle=":")
cdf.set_xlabel("ms")
cdf.set_ylabel("fraction of replies")
cdf.grid(alpha=0.3)
fig.suptitle(f"Reply latency over {len(latencies)} PV replies (1200 baud, paced simulator)")
fig.tight_layout()
fig.savefig(f"{args.out}/latency.png", dpi=100)
print(f"wrote {args.out}/latency.png")
