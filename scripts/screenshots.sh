#!/usr/bin/env bash
# Refreshes the user guide's pictures in docs/images/: the real window, driven offscreen against the
# simulated transmitter (Open, Upload, Get AlarmCur, a few seconds of monitoring), the About box, and
# the PV trend window after three minutes of monitoring (so this takes about four minutes), and the
# check window in the middle of an as-found point, and the records window over a small plant.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target take-screenshots
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" build/release/tools/screenshots/take-screenshots docs/images 180
