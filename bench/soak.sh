#!/usr/bin/env bash
# Soaks the program: the real window monitors the simulated transmitter for a while, and the run
# fails on a lost or wrong value or on memory growth.
#
#   bench/soak.sh [minutes, default 10] [--fault MODE] [--preset release|dev] [--seconds N]
#
# The release preset is built (the soak target only) unless another is named; --seconds overrides
# the minutes for short runs.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=10
seconds=""
fault=none
preset=release
while [[ $# -gt 0 ]]; do
    case "$1" in
        --fault) fault="$2"; shift 2 ;;
        --preset) preset="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        [0-9]*) minutes="$1"; shift ;;
        *) echo "usage: bench/soak.sh [minutes] [--fault MODE] [--preset release|dev] [--seconds N]" >&2; exit 2 ;;
    esac
done
seconds="${seconds:-$((minutes * 60))}"

if [[ ! -f "build/$preset/CMakeCache.txt" ]]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" --target veldrin_soak >/dev/null

export QT_QPA_PLATFORM=offscreen
if [[ "$preset" == dev ]]; then
    # Freed memory that AddressSanitizer keeps aside would read as growth; leaks are still reported.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=0}"
fi
exec "build/$preset/bench/soak/veldrin_soak" --seconds "$seconds" --fault "$fault"
