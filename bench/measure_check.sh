#!/usr/bin/env bash
# veldrin-cli check's own figures, against the simulator paced at 1200 baud with its usual 20 ms answer
# delay, holding 50 °C at a sensor that reads 0.8 °C high: a scripted check of one point (as found,
# the correction, as left; 30 s to settle each time) with its certificate and record. GNU time gives
# the wall time, the CPU time and the peak resident memory of the whole process; the JSON events,
# stamped as they come, give the time from the verdict to the record stored (the certificate made,
# its file written, the job stored).
#   bench/measure_check.sh [RUNS]     default 5 runs; results in build/perf/check.txt
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target veldrin-cli transmitter-sim >/dev/null
out=build/perf
mkdir -p "$out"
cli=$PWD/build/release/cli/veldrin-cli
work=$(mktemp -d)
build/release/tools/transmitter-sim/transmitter-sim --com-dir "$work" --com 3 --quiet --span 100 \
  --temperature 50 --sensor-error 0.8 >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 40); do [ -e "$work/COM3" ] && break; sleep 0.05; done
export VELDRIN_COM_DIR=$work
cat >"$work/answers.json" <<'END'
{"format": "veldrin-readings", "version": 1, "as_found": ["setpoint"], "correction": "send",
 "as_left": ["setpoint"]}
END

: >"$out/check.txt"
for run in $(seq "$runs"); do
  # The correction of the run before is taken back, so that each run finds the same error.
  [ "$run" = 1 ] || "$cli" --port COM3 correct 0.8 >/dev/null
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$cli" --json --port COM3 check --tag BENCH-1 \
    --standard DB-07 --standard-due 2099-12-31 --points 50 --tolerance 0.5C --readings "$work/answers.json" \
    --records "$work/records.sqlite3" |
    while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$work/events"
  read -r wall user sys peak <"$work/time"
  verdict=$(grep '"event":"verdict"' "$work/events" | cut -d' ' -f1)
  stored=$(grep '"event":"record"' "$work/events" | cut -d' ' -f1)
  keep=$(echo "($stored - $verdict) * 1000" | bc -l)
  printf 'run %s: wall %s s, CPU %s s user + %s s system (%.2f %% of a core), peak %s kB, verdict to record %.1f ms\n' \
    "$run" "$wall" "$user" "$sys" "$(echo "($user + $sys) * 100 / $wall" | bc -l)" "$peak" "$keep" |
    tee -a "$out/check.txt"
done
