#!/usr/bin/env bash
# veldrin-cli's own figures, against the simulator paced at 1200 baud with its usual 20 ms answer
# delay: the time of read-config (a whole process: start, open, one round trip, close) and its peak
# resident memory. Release build; hyperfine for the time, GNU time for the memory.
#   bench/measure_cli.sh [RUNS]     default 30 runs; results in build/perf/cli.json and cli.txt
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}

[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target veldrin-cli transmitter-sim >/dev/null
out=build/perf
mkdir -p "$out"
cli=build/release/cli/veldrin-cli
comdir=$(mktemp -d)
build/release/tools/transmitter-sim/transmitter-sim --com-dir "$comdir" --com 3 --quiet >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$comdir"' EXIT
for _ in $(seq 40); do [ -e "$comdir/COM3" ] && break; sleep 0.05; done
export VELDRIN_COM_DIR=$comdir

# The floor here: the simulator's 20 ms answer delay and its 9 reply bytes at 1200 baud (75 ms); a
# pseudo-terminal takes the 4 request bytes at once, where a real line needs 33 ms more.
hyperfine --warmup 3 --runs "$runs" --export-json "$out/cli.json" "$cli --port COM3 read-config" | tee "$out/cli.txt"
peak=()
for _ in $(seq 10); do
  peak+=("$( { /usr/bin/time -f '%M' "$cli" --port COM3 read-config >/dev/null; } 2>&1 )")
done
echo "peak resident memory of read-config (kB, 10 runs): ${peak[*]}" | tee -a "$out/cli.txt"
