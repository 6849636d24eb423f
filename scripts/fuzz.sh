#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a fixed time.
#   scripts/fuzz.sh            # 15 s per target, as CI does
#   scripts/fuzz.sh 3600       # a longer campaign: one hour per target
# New inputs go to build/fuzz/corpus/<target>; the committed seeds in fuzz/corpus are read only.
# A crash stops the run and leaves the input in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

rm -rf build/fuzz/artifacts && mkdir -p build/fuzz/artifacts
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "build/fuzz/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" \
    "build/fuzz/corpus/$name" "fuzz/corpus/$name" 2>&1 | grep -E '^stat::number_of_executed_units|ERROR|SUMMARY' || true
  # libFuzzer exits non-zero on a finding; pipefail is not enough through grep, so check the artifacts.
  if compgen -G "build/fuzz/artifacts/$name-*" >/dev/null; then
    echo "fuzz: $name found a failing input:" build/fuzz/artifacts/"$name"-*
    exit 1
  fi
done
echo "fuzz: no findings"
