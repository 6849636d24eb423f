#!/usr/bin/env bash
# The layers' include rules, formatting and static checks of the program's own sources
# (clang-format, clang-tidy).
# Needs the compile database of the dev build: run after `cmake --preset dev`.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 scripts/check-layers.py

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "lint: clang-format clean (${#sources[@]} files)"

# clang-tidy on the program's translation units; the headers they include are checked with them.
mapfile -t units < <(git ls-files '*.cpp' | grep -vE '^(tests|fuzz|bench)/')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "lint: clang-tidy clean (${#units[@]} files)"
