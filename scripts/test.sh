#!/usr/bin/env bash
# Configures, builds and runs every test suite: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the Windows cross
# build with its tests under Wine, and the Debian package. Fails when any step or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
jobs=$(nproc)

# Each step says how long it took; the last lines sum them up (the README's testing section quotes
# them).
timings=()
step_name=""
step_start=$SECONDS
end_step() {
  if [ -n "$step_name" ]; then
    timings+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")")
  fi
}
step() {
  end_step
  step_name="${1%%:*}"
  step_start=$SECONDS
  printf '\n=== %s\n' "$*"
}

step "dev: debug, AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

step "tsan: threaded tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
# Only the programs of the threaded tests (and what they start): the rest is not run here.
cmake --build --preset tsan -j "$jobs" --target threaded_tests
ctest --preset tsan -j "$jobs"

step "soak: the window monitors the simulated transmitter for a minute (dev build)"
bench/soak.sh --preset dev --seconds 60

step "fuzz: each libFuzzer target for a short, fixed time"
scripts/fuzz.sh 15

step "windows: Windows x86-64 build (MinGW-w64); its tests under Wine against the dev build's simulator"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Nothing of Wine outlives this step, whatever its outcome.
trap 'build/windows/wine-run --stop' EXIT
time_prefixes_start=$SECONDS
build/windows/wine-run --prepare
echo "wine prefixes ready in $((SECONDS - time_prefixes_start)) s"
ctest --preset windows -j "$jobs"
build/windows/wine-run --stop
trap - EXIT

step "lint: layers, clang-format and clang-tidy (the Windows files with the windows build's database)"
scripts/lint.sh

step "package: the Debian package from the release build, checked unpacked in a scratch folder"
scripts/package.sh

end_step
step_name=""
printf '\n=== all suites passed\n'
printf '%s\n' "${timings[@]}"
printf '%5d s  in all\n' "$SECONDS"
