#!/usr/bin/env python3
"""How long a whole unattended check takes against the simulated dry block, with the waiting rule and
with a fixed wait per point, and what each reads.

The simulator holds a Pt100 of 0 to 100 °C whose sensor reads 0.8 °C high, in the well of its dry block
on COM6, whose time runs --speed times faster than a real block's (heating 10 °C/min, cooling 5 °C/min,
a little overshoot, its stability flag after 30 s within 0.1 °C, the sensor's lag 8 s). Both runs check
the same points as found, send the correction and check them again as left.

- The waiting rule: veldrin-cli check --block, which takes each reading once the block and the PV have
  held still for the settle time.
- A fixed wait: veldrin-cli check at a pseudo-terminal, played as a technician who sets the block by
  hand and trusts a clock: at each point the block is sent its set point over its port, the
  technician waits the fixed time, types what the block reads as the reference and takes the reading
  at once (the settle time is set beyond reach, so the reading is never taken by the rule). Each fixed
  wait is given in minutes of the block's own time.

Each run's wall time, each point's time and error, and the verdict go to build/perf/unattended.json.

  bench/measure_unattended.py [--speed 20] [--points 20,50,80] [--settle 5] [--fixed-minutes 5,15]
"""
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty

from perf_common import arguments, program, write_json

POINT_PROMPT = re.compile(rb"\(Enter: (-?[0-9.]+); s skip, b back, c cancel\): ")
CORRECTION_PROMPT = re.compile(rb"send -?[0-9.]+ \xc2\xb0C to the transmitter\? \[y/N\]")
WAITING = b"waiting for a steady PV"


class Twin:
    """transmitter-sim with its dry block, published as COM3 and COM6 in a folder of its own."""

    def __init__(self, args):
        self.folder = tempfile.mkdtemp(prefix="veldrin-unattended-")
        self.process = subprocess.Popen(
            [program(args, "tools/transmitter-sim/transmitter-sim"), "--com-dir", self.folder, "--com", "3",
             "--zero", "0", "--span", "100", "--sensor-error", "0.8", "--noise", "0.01", "--block", "COM6",
             "--speed", str(args.speed), "--quiet"],
            stdout=subprocess.PIPE, text=True)
        if not self.process.stdout.readline():
            raise SystemExit("transmitter-sim did not start")
        self.env = dict(os.environ, VELDRIN_COM_DIR=self.folder)

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def check_arguments(args, twin, tag):
    return [program(args, "cli/veldrin-cli"), "--json", "--port", "COM3", "check", "--tag", tag, "--standard",
            "DB-660", "--standard-due", "2099-12-31", "--points", args.points, "--tolerance", "0.5C", "--records",
            os.path.join(twin.folder, "records.sqlite3")]


def summary(events, started, ended):
    """The run's wall time, each point's time (from its start to its reading) and result, the verdict."""
    points = []
    began = None
    for at, event in events:
        if event.get("event") == "point":
            began = at
        elif event.get("event") == "reading" and event.get("status") != "skipped":
            points.append({"phase": event["phase"], "nominal_c": event["nominal_c"], "seconds": at - began,
                           "reference_c": event["reference_c"], "reading_c": event["reading_c"],
                           "error_c": event["error_c"], "status": event["status"], "early": event["early"]})
    verdict = next((e["verdict"] for _, e in events if e.get("event") == "verdict"), None)
    return {"wall_s": ended - started, "points": points, "verdict": verdict}


def stamped_lines(stream, started):
    """The JSON lines of a stream with the time each came, relative to the start."""
    events = []
    for line in stream:
        try:
            events.append((time.monotonic() - started, json.loads(line)))
        except json.JSONDecodeError:
            pass
    return events


def rule_run(args):
    with Twin(args) as twin:
        started = time.monotonic()
        cli = subprocess.Popen(check_arguments(args, twin, "RULE") + ["--block", "COM6", "--settle", str(args.settle)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               env=twin.env, text=True)
        events = stamped_lines(cli.stdout, started)
        cli.wait()
        return summary(events, 0.0, time.monotonic() - started)


class Block:
    """The dry block's port, spoken to as a technician's terminal program would."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIFLUSH)
        self.pending = b""

    def send(self, command):
        os.write(self.fd, command.encode() + b"\r\n")

    def ask(self, command):
        self.send(command)
        deadline = time.monotonic() + 5
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise SystemExit(f"the dry block did not answer {command}")
            self.pending += os.read(self.fd, 256)
        line, self.pending = self.pending.split(b"\n", 1)
        return line.strip().decode()

    def close(self):
        os.close(self.fd)


def fixed_run(args, minutes):
    wait_s = minutes * 60.0 / args.speed
    with Twin(args) as twin:
        block = Block(os.path.join(twin.folder, "COM6"))
        master, slave = pty.openpty()
        started = time.monotonic()
        # The settle time beyond reach: the reading is taken when the technician says so.
        cli = subprocess.Popen(check_arguments(args, twin, f"FIXED-{minutes:g}") + ["--settle", "3600"],
                               stdin=slave, stderr=slave, stdout=subprocess.PIPE, env=twin.env, close_fds=True)
        os.close(slave)
        events = []
        screen = b""
        seen = 0
        out = b""
        while True:
            ready, _, _ = select.select([master, cli.stdout], [], [], 1.0)
            if cli.stdout in ready:
                chunk = os.read(cli.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
                while b"\n" in out:
                    line, out = out.split(b"\n", 1)
                    try:
                        events.append((time.monotonic() - started, json.loads(line)))
                    except json.JSONDecodeError:
                        pass
            if master in ready:
                try:
                    screen += os.read(master, 4096)
                except OSError:
                    pass
            fresh = screen[seen:]
            point = POINT_PROMPT.search(fresh)
            if point:
                seen += point.end()
                block.send(f"SOUR:SPO {point.group(1).decode()}")
                time.sleep(wait_s)
                reference = block.ask("SOUR:SENS:DATA?")
                os.write(master, reference.encode() + b"\r")
                continue
            waiting = fresh.find(WAITING)
            if waiting >= 0:
                seen += waiting + len(WAITING)
                os.write(master, b"\r")  # Enter: the reading now
                continue
            correction = CORRECTION_PROMPT.search(fresh)
            if correction:
                seen += correction.end()
                os.write(master, b"y\r")
        cli.wait()
        ended = time.monotonic() - started
        os.close(master)
        block.close()
        result = summary(events, 0.0, ended)
        result["fixed_wait_s"] = wait_s
        return result


def show(label, result):
    print(f"{label}: {result['wall_s']:.1f} s in all, verdict {result['verdict']}")
    for p in result["points"]:
        print(f"  {p['phase']} {p['nominal_c']:g} °C: {p['seconds']:.1f} s, reference {p['reference_c']:.2f}, "
              f"reading {p['reading_c']:.2f}, error {p['error_c']:+.2f} °C {p['status']}"
              f"{' (early)' if p['early'] else ''}")


def main():
    args = arguments(__doc__.splitlines()[0], 1, speed=(20.0, "how much faster the block's time runs"),
                     points=("20,50,80", "the test points in °C"), settle=(5, "the settle time in s"),
                     fixed_minutes=("5,15", "the fixed waits, in minutes of the block's time"))
    runs = []
    for run in range(args.runs):
        result = {"rule": rule_run(args)}
        show(f"run {run + 1}, the waiting rule", result["rule"])
        result["fixed"] = []
        for minutes in (float(m) for m in args.fixed_minutes.split(",")):
            fixed = fixed_run(args, minutes)
            fixed["fixed_wait_block_min"] = minutes
            show(f"run {run + 1}, a fixed wait of {minutes:g} min of the block's time "
                 f"({fixed['fixed_wait_s']:.1f} s)", fixed)
            result["fixed"].append(fixed)
        runs.append(result)
    write_json(args, "unattended", {"speed": args.speed, "points": args.points, "settle_s": args.settle,
                                    "runs": runs})


if __name__ == "__main__":
    main()
