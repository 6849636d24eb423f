#!/usr/bin/python3
"""The code-path benchmark's JSON output as a Markdown table: median and spread of the repetitions."""
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
rows = {}
for b in runs:
    if b.get("run_type") == "aggregate":
        rows.setdefault(b["run_name"], {})[b["aggregate_name"]] = b
print("| benchmark | median time | stddev | throughput (median) |")
print("|---|---|---|---|")
for name, agg in rows.items():
    median, stddev = agg["median"], agg["stddev"]
    rate = median.get("bytes_per_second")
    rate = f"{rate / 2**20:.0f} MiB/s" if rate else ""
    print(f"| `{name}` | {median['real_time']:.1f} {median['time_unit']} | {stddev['real_time']:.2f} {median['time_unit']} | {rate} |")
