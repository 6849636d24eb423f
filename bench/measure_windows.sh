#!/usr/bin/env bash
# The Windows build's figures under Wine (docs/performance.md, "Windows build under Wine"):
#   bench/measure_windows.sh            ten start-ups, three CPU runs of three 60 s phases; build/perf/windows.json
#   bench/measure_windows.sh --quick    two start-ups, one CPU run of 5 s a phase
# Builds what it needs: the windows preset's program, installer and driver, the dev simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
case "${1:-}" in
  "") ;;
  --quick) quick=(--runs 2 --cpu-runs 1 --seconds 5) ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

[ -f build/dev/CMakeCache.txt ] || cmake --preset dev >/dev/null
cmake --build --preset dev --target transmitter-sim
scripts/package-windows.sh >/dev/null
cmake --build --preset windows --target windows_figures veldrin_wine_host
/usr/bin/python3 bench/measure_windows.py "${quick[@]}"  # Debian's, as the other measuring scripts
