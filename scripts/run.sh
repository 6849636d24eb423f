#!/usr/bin/env bash
# Runs VELDRIN against the simulated transmitter, published as COM3 on a pseudo-terminal.
#   scripts/run.sh           # with a display: the window; without one: a scripted demo under Xvfb
#   scripts/run.sh --demo    # the scripted demo even with a display
#   scripts/run.sh --check   # an unattended calibration check against the transmitter and its dry block
# The demo opens COM3, presses Upload, monitors for a few seconds, presses Stop, prints what the
# window showed and writes a picture of it to build/demo/veldrin.png.
# The check starts the simulated transmitter (0 to 100 °C, its sensor 0.8 °C high) with its sensor in a
# simulated dry block on COM6, at twenty times the speed of a real block, so the check takes about
# three minutes: the as-found points fail, the correction goes out, the as-left points pass. With a
# display the check window runs it while you watch; without one, veldrin-cli check --block does. The
# record and the certificate go to build/demo/check.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
check=0
case "${1:-}" in
  --demo) demo=1 ;;
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--demo | --check]" >&2; exit 2 ;;
esac
has_display=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  demo=1
  has_display=0
fi

scripts/setup.sh
[ -f build/release/CMakeCache.txt ] || echo "run: configuring the release build"
cmake --preset release >/dev/null
echo "run: building VELDRIN and the simulated transmitter (a few minutes the first time, seconds after)"
targets=(VELDRIN transmitter-sim veldrin-demo)
if [ "$check" -eq 1 ]; then
  targets=(transmitter-sim veldrin-cli veldrin-check-demo)
fi
if [ -t 1 ]; then
  # On a terminal Ninja keeps its progress, [done/total] and the file, on one line.
  cmake --build --preset release --target "${targets[@]}"
else
  # Elsewhere (a log, a pipe) every tenth of the way is enough; warnings and errors pass through.
  cmake --build --preset release --target "${targets[@]}" | awk '
    /^\[[0-9]+\/[0-9]+\] / {
      split(substr($1, 2, length($1) - 2), step, "/")
      percent = int(100 * step[1] / step[2])
      if (percent >= shown + 10 || percent == 100) {
        printf "run: built %d%% (%s)\n", percent, $1
        shown = percent
      }
      fflush()
      next
    }
    { print; fflush() }'
fi

com_dir=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$com_dir"
}
trap cleanup EXIT

# The simulator prints the line it serves first; the program finds it as COM3 in $com_dir.
sim_options=(--com-dir "$com_dir" --com 3 --quiet)
if [ "$check" -eq 1 ]; then
  # The transmitter's sensor in the well of a dry block on COM6, twenty times faster than real time.
  sim_options+=(--zero 0 --span 100 --sensor-error 0.8 --noise 0.01 --block COM6 --speed 20)
fi
build/release/tools/transmitter-sim/transmitter-sim "${sim_options[@]}" >"$com_dir/sim.out" &
sim_pid=$!
for _ in $(seq 50); do
  [ -s "$com_dir/sim.out" ] && break
  sleep 0.1
done
[ -e "$com_dir/COM3" ] || { echo "run: the simulated transmitter did not start" >&2; exit 1; }
echo "Simulated transmitter on $(cut -f1 "$com_dir/sim.out") as COM3"
export VELDRIN_COM_DIR="$com_dir"

if [ "$check" -eq 1 ]; then
  [ -e "$com_dir/COM6" ] || { echo "run: the simulated dry block did not start" >&2; exit 1; }
  echo "Simulated dry block on $(cut -f3 "$com_dir/sim.out") as COM6"
  data="$PWD/build/demo/check"
  rm -rf "$data"
  mkdir -p "$data"
  if [ "$has_display" -eq 1 ]; then
    echo "The check window runs the check against the dry block; nothing needs to be pressed."
    XDG_DATA_HOME="$data" build/release/tools/demo/veldrin-check-demo --points "20, 50, 80" --settle 5
  else
    echo "No display: veldrin-cli runs the same check against the dry block."
    build/release/cli/veldrin-cli --port COM3 check --tag TT-101 --description "Reactor inlet (demonstration)" \
      --standard-due 2099-12-31 --block COM6 --block-safe 25 --points 20,50,80 --tolerance 0.5C --settle 5 \
      --records "$data/records.sqlite3"
  fi
  exit
fi

if [ "$demo" -eq 0 ]; then
  echo "In the window: drop the port list down, choose COM3, press Open, then Upload and Start."
  build/release/app/VELDRIN
else
  mkdir -p build/demo
  xvfb-run -a -s "-screen 0 1280x800x24" \
    build/release/tools/demo/veldrin-demo --seconds 5 --screenshot "$PWD/build/demo/veldrin.png"
fi
