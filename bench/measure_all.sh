#!/usr/bin/env bash
# Every performance figure of the program, against the simulator, on the release build.
#   bench/measure_all.sh            full runs (about 15 minutes), results in build/perf/
#   bench/measure_all.sh --quick    one short run of each, to see that the scripts still work
#   bench/measure_all.sh --docs     full runs, then the figures and plots copied to docs/perf/
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
docs=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --docs) docs=1 ;;
    *) echo "usage: $0 [--quick] [--docs]" >&2; exit 2 ;;
  esac
done

cmake --preset release >/dev/null
cmake --build --preset release --target VELDRIN transmitter-sim session_figures code_paths_bench
out=build/perf
py=/usr/bin/python3  # Debian's, with its matplotlib and Xlib packages
mkdir -p "$out"

if [ "$quick" = 1 ]; then
  build/release/bench/code_paths_bench --benchmark_min_time=0.01 >/dev/null
  "$py" bench/measure_latency.py --replies 5
  "$py" bench/measure_cpu.py --runs 1 --seconds 3
  "$py" bench/measure_check_cpu.py --runs 1 --seconds 3
  "$py" bench/measure_startup.py --runs 2
  "$py" bench/measure_dropdown.py --runs 1 --drops 3
  "$py" bench/measure_close.py --runs 2
  exit 0
fi

build/release/bench/code_paths_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/code_paths.json" --benchmark_out_format=json
"$py" bench/code_paths_table.py "$out/code_paths.json" > "$out/code_paths.md"
"$py" bench/measure_startup.py
"$py" bench/measure_dropdown.py
"$py" bench/measure_close.py
"$py" bench/measure_cpu.py
"$py" bench/measure_cpu.py --blink 0 --runs 1
"$py" bench/measure_check_cpu.py
"$py" bench/measure_latency.py

if [ "$docs" = 1 ]; then
  mkdir -p docs/perf
  cp "$out"/*.json "$out"/*.png "$out"/code_paths.md docs/perf/
  echo "copied the figures to docs/perf/"
fi
