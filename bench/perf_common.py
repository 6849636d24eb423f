"""Shared pieces of the whole-program measurements: paths, statistics, the simulator child, output."""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def arguments(description, runs, **extra):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=str(ROOT / "build/release"), help="release build folder")
    parser.add_argument("--out", default=str(ROOT / "build/perf"), help="folder for the JSON and PNG files")
    parser.add_argument("--runs", type=int, default=runs, help="how many runs (default %(default)s)")
    for name, (default, text) in extra.items():
        parser.add_argument("--" + name.replace("_", "-"), type=type(default), default=default, help=text)
    args = parser.parse_args()
    Path(args.out).mkdir(parents=True, exist_ok=True)
    return args


def program(args, name):
    """A program of the release build; stops with a clear message when it is not built."""
    path = Path(args.build) / name
    if not path.exists():
        raise SystemExit(f"{path} is missing: cmake --preset release && cmake --build --preset release")
    return str(path)


def spread(values):
    """Median and spread of a sample: the figures the report quotes."""
    values = sorted(values)
    if not values:
        return {"n": 0}
    n = len(values)

    def quantile(q):
        return values[min(n - 1, max(0, round(q * (n - 1))))]

    return {
        "n": n,
        "median": statistics.median(values),
        "min": values[0],
        "p10": quantile(0.10),
        "p90": quantile(0.90),
        "max": values[-1],
    }


def describe(label, values, unit):
    s = spread(values)
    if s["n"] == 0:
        return f"{label}: no samples"
    return (f"{label}: median {s['median']:.3f} {unit} (min {s['min']:.3f}, p10 {s['p10']:.3f}, "
            f"p90 {s['p90']:.3f}, max {s['max']:.3f}; n={s['n']})")


def write_json(args, name, data):
    path = Path(args.out) / f"{name}.json"
    path.write_text(json.dumps(data, indent=1) + "\n")
    print(f"wrote {path}")


def qt_environment(com_dir=None):
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    if com_dir is not None:
        env["VELDRIN_COM_DIR"] = com_dir
    return env


class SimulatorChild:
    """transmitter-sim as a process of its own, published as COM3 in a temporary folder."""

    def __init__(self, args, delay_ms=20, options=()):
        self.folder = tempfile.mkdtemp(prefix="veldrin-perf-")
        self.process = subprocess.Popen(
            [program(args, "tools/transmitter-sim/transmitter-sim"), "--com-dir", self.folder, "--com", "3",
             "--delay", str(delay_ms), "--sensor", "8", "--zero", "-50", "--span", "1300", "--quiet", *options],
            stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        if not first:
            raise SystemExit("transmitter-sim did not start")

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def read_marks(process):
    """Yields (name, seconds) for each "mark NAME SECONDS" line the measuring program prints."""
    for line in process.stdout:
        parts = line.split()
        if len(parts) == 3 and parts[0] == "mark":
            yield parts[1], float(parts[2]), time.monotonic()


def cpu_seconds(pid):
    """CPU time of a process, from /proc: the scheduler's nanoseconds of its live threads (a tick of
    /proc/PID/stat is 10 ms, too coarse for an idle minute), or that tick count where the former is missing."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (FileNotFoundError, ProcessLookupError):
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def plt():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot
    return pyplot
