#!/usr/bin/env bash
# Builds the Windows installer and the portable copy from the windows build (MinGW-w64) into
# build/package/:
#   VELDRIN-<version>-setup.exe   installs per machine into Program Files\VELDRIN; /S installs silently
#   VELDRIN-<version>-win64.zip   the programs and README.txt in one folder, to run from anywhere
# Needs makensis (NSIS) besides the windows build's tools: scripts/setup.sh installs them. The
# installer's test under Wine is `ctest --preset windows -L package`.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(VELDRIN VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup="build/package/VELDRIN-$version-setup.exe"
zip="build/package/VELDRIN-$version-win64.zip"

fail() {
  echo "package-windows: $*" >&2
  exit 1
}

command -v makensis >/dev/null || fail "makensis is missing: run scripts/setup.sh"
[ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
# The target exists once the windows build makes VELDRIN.exe.
grep -q '^build veldrin_windows_package:' build/windows/build.ninja ||
  fail "the windows build defines no installer: it builds no VELDRIN.exe"
cmake --build --preset windows --target veldrin_windows_package

[ -f "$setup" ] || fail "no $setup was made"
[ -f "$zip" ] || fail "no $zip was made"
contents=$(cmake -E tar tf "$zip")
for file in VELDRIN.exe README.txt; do
  grep -qx "VELDRIN-$version-win64/$file" <<<"$contents" || fail "$zip lacks $file"
done
ls -l "$setup" "$zip"
echo "package-windows: $setup and $zip are made"
