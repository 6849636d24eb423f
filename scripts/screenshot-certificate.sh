#!/usr/bin/env bash
# Takes docs/images/veldrin-certificate.png: the first page of the certificate of a real
# `veldrin-cli check` against the simulated transmitter (Pt100, 0 to 100 °C, a sensor 0.8 °C high):
# three points as found, the correction sent, as left, the loop check and the alarm step, the
# answers from a readings file. The script plays the dry block: it sets the simulator's temperature
# as each point is announced. Needs the release build's veldrin-cli and transmitter-sim, and
# pdftoppm (poppler-utils).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/images/veldrin-certificate.png}"
command -v pdftoppm >/dev/null || { echo "screenshot-certificate: pdftoppm is missing (apt install poppler-utils)" >&2; exit 2; }
cd "$root"
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target veldrin-cli transmitter-sim >/dev/null

work="$(mktemp -d /tmp/veldrin-certificate.XXXXXX)"
coproc SIM { exec build/release/tools/transmitter-sim/transmitter-sim --com-dir "$work" --com 3 --quiet \
  --span 100 --temperature 25 --sensor-error 0.8 >/dev/null; }
sim=$SIM_PID
exec 3>&"${SIM[1]}"  # the coprocess's own descriptors are not seen in the pipeline's subshell
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 40); do [ -e "$work/COM3" ] && break; sleep 0.05; done
cat >"$work/answers.json" <<'END'
{"format": "veldrin-readings", "version": 1,
 "as_found": ["setpoint", 50.02, "setpoint"], "correction": "if-failed", "as_left": ["setpoint", 50.01, "setpoint"],
 "loop": [4.002, 8.001, 12.004, 15.998, 20.003], "alarm": "raised"}
END
VELDRIN_COM_DIR=$work build/release/cli/veldrin-cli --json --port COM3 check --tag TT-101 \
  --description "Reactor jacket outlet" --location "Unit 2, rack B" --technician "Ana Novak" \
  --standard "DB-07 dry block" --standard-serial DB07-2291 --standard-due 2027-03-31 --ambient 21.5 \
  --points 0,50,100 --loop --settle 5 --readings "$work/answers.json" --records "$work/records.sqlite3" \
  --pdf "$work/TT-101.pdf" |
  while IFS= read -r line; do
    case "$line" in
      '{"event":"point"'*)
        nominal=$(sed -E 's/.*"nominal_c":([-0-9.eE+]+).*/\1/' <<<"$line")
        echo "temp $nominal" >&3 ;;
      '{"event":"verdict"'*) echo "$line" ;;
    esac
  done
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/TT-101.pdf" "$work/page" 2>/dev/null
cp "$work/page.png" "$out"
echo "screenshot-certificate: $out ($(stat -c %s "$out") bytes)"
