#!/usr/bin/env bash
# Runs VELDRIN against the simulated transmitter, published as COM3 on a pseudo-terminal.
#   scripts/run.sh           # with a display: the window; without one: a scripted demo under Xvfb
#   scripts/run.sh --demo    # the scripted demo even with a display
# The demo opens COM3, presses Upload, monitors for a few seconds, presses Stop, prints what the
# window showed and writes a picture of it to build/demo/veldrin.png.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
case "${1:-}" in
  --demo) demo=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--demo]" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  demo=1
fi

scripts/setup.sh
[ -f build/release/CMakeCache.txt ] || echo "run: configuring the release build"
cmake --preset release >/dev/null
echo "run: building VELDRIN and the simulated transmitter (a few minutes the first time, seconds after)"
targets=(VELDRIN transmitter-sim veldrin-demo)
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
build/release/tools/transmitter-sim/transmitter-sim --com-dir "$com_dir" --com 3 --quiet >"$com_dir/sim.out" &
sim_pid=$!
for _ in $(seq 50); do
  [ -s "$com_dir/sim.out" ] && break
  sleep 0.1
done
[ -e "$com_dir/COM3" ] || { echo "run: the simulated transmitter did not start" >&2; exit 1; }
echo "Simulated transmitter on $(cut -f1 "$com_dir/sim.out") as COM3"
export VELDRIN_COM_DIR="$com_dir"

if [ "$demo" -eq 0 ]; then
  echo "In the window: drop the port list down, choose COM3, press Open, then Upload and Start."
  build/release/app/VELDRIN
else
  mkdir -p build/demo
  xvfb-run -a -s "-screen 0 1280x800x24" \
    build/release/tools/demo/veldrin-demo --seconds 5 --screenshot "$PWD/build/demo/veldrin.png"
fi
