#!/usr/bin/python3
"""The Windows build under Wine: the sizes of VELDRIN.exe, the installer and the zip; start-up to the
window shown and resident memory; CPU time idle (port closed, then open) and while monitoring.

Each run is one Wine session of the windows build's test host (build/windows/wine-run, on its own
Xvfb): bench/windows/windows_figures starts the shipped (stripped) VELDRIN.exe inside the session,
times it to its window being visible and drives it with window messages, printing a mark at each
step; this script reads the marks and samples the program's Wine process (and the session's
wineserver) from /proc. Start-up therefore counts from CreateProcess in a running session, without
the session's own start."""
import os
import subprocess
import time
from pathlib import Path

import perf_common as pc

args = pc.arguments(__doc__, runs=10, seconds=(60, "seconds of each CPU phase"), cpu_runs=(3, "runs of the CPU phases"),
                    windows=(str(pc.ROOT / "build/windows"), "windows build folder"))
build = Path(args.windows)
version = next(line.split()[2] for line in (pc.ROOT / "CMakeLists.txt").read_text().splitlines()
               if line.startswith("project(VELDRIN VERSION"))
shipped = build / f"package/VELDRIN-{version}-win64/VELDRIN.exe"
setup = build.parent / f"package/VELDRIN-{version}-setup.exe"
portable = build.parent / f"package/VELDRIN-{version}-win64.zip"
driver = build / "bench/windows/windows_figures.exe"
wine_run = build / "wine-run"
for path in (shipped, setup, portable, driver, wine_run):
    if not path.exists():
        raise SystemExit(f"{path} is missing: scripts/package-windows.sh && "
                         "cmake --build --preset windows --target windows_figures")
prefix = None  # the prefix of the build's test host; a run may take a second slot beside it
for line in wine_run.read_text().splitlines():
    if "VELDRIN_WINE_PREFIX:-" in line:
        prefix = line.split("VELDRIN_WINE_PREFIX:-", 1)[1].split("}", 1)[0]
windows_path = "Z:" + str(shipped).replace("/", "\\")


def session_process(name):
    """The pid of the process of this host's Wine session whose command line names NAME."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
        in_session = any(e.startswith(b"WINEPREFIX=" + prefix.encode()) for e in environ)
        if in_session and name in cmdline and "windows_figures" not in cmdline:
            return int(pid)
    raise SystemExit(f"no Wine process of {name} found")


def cpu_seconds(pid):
    """User and system time of a process, its ended threads included (/proc/PID/stat, in ticks of
    10 ms): Wine starts and ends threads of its own, whose time the per-thread counters would lose."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise SystemExit("no VmRSS")


def run(extra, mode, *mode_args):
    limit = str(3 * args.seconds + 120)  # wine-run ends a session after this many seconds
    return subprocess.Popen([str(wine_run), "--display", "--timeout", limit, *extra, "--", str(driver), mode,
                             windows_path, *mode_args],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


results = {"sizes": {"VELDRIN.exe": shipped.stat().st_size, "setup": setup.stat().st_size,
                     "zip": portable.stat().st_size}}
for name, size in results["sizes"].items():
    print(f"{name}: {size} bytes ({size / 1024:.0f} KiB)")

startup, rss = [], []
for _ in range(args.runs):
    process = run([], "startup")
    for line in process.stdout:
        word = line.split()
        if word[:1] == ["shown"]:
            startup.append(float(word[1]))
        elif word[:1] == ["sample"]:
            rss.append(rss_mb(session_process("VELDRIN.exe")))
    if process.wait() != 0:
        raise SystemExit("windows_figures startup failed")
print(pc.describe("start-up to window shown", startup, "ms"))
print(pc.describe("resident memory of VELDRIN.exe's Wine process", rss, "MB"))
results.update(startup_ms=startup, rss_mb=rss, startup=pc.spread(startup), rss=pc.spread(rss))

bounds = (("idle, port closed", "idle", "opening"), ("idle, port open", "open", "starting"),
          ("monitoring", "monitoring", "end"))
phases = {name: [] for bound in bounds for name in (bound[0], "wineserver " + bound[0])}
for _ in range(args.cpu_runs):
    process = run(["--sim", "3 --delay 20 --sensor 8 --zero -50 --span 1300"], "cpu", str(args.seconds))
    marks = {}
    pids = None
    pv = ""
    for line in process.stdout:
        mark = line.strip()
        if mark.startswith("pv "):
            pv = mark[3:]
            continue
        if pids is None:
            pids = (session_process("VELDRIN.exe"), session_process("wineserver"))
        marks[mark] = (time.monotonic(), cpu_seconds(pids[0]), cpu_seconds(pids[1]))
    if process.wait() != 0 or "end" not in marks:
        raise SystemExit("windows_figures cpu failed")
    if not pv.strip():
        raise SystemExit("the program showed no PV while monitoring")
    print(f"PV shown at the end of monitoring: {pv}")
    for phase, start, end in bounds:
        wall = marks[end][0] - marks[start][0]
        phases[phase].append(100 * (marks[end][1] - marks[start][1]) / wall)
        phases["wineserver " + phase].append(100 * (marks[end][2] - marks[start][2]) / wall)
for phase, values in phases.items():
    print(pc.describe(f"CPU {phase}", values, "% of a core"))
results.update(cpu={phase: {"samples": v, **pc.spread(v)} for phase, v in phases.items()})
pc.write_json(args, "windows", results)
