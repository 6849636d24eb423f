#!/usr/bin/env bash
# Builds the Debian package from the release build into build/package/ and checks it without
# installing it into the system: its control fields, its file list against the expected one, and
# the programs run from a copy of its files unpacked into a scratch folder tree.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(VELDRIN VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb="build/package/veldrin_${version}_${arch}.deb"

fail() {
  echo "package: $*" >&2
  exit 1
}

# Only the installed programs are built; cpack then installs without building the rest.
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target VELDRIN transmitter-sim veldrin-cli
rm -f "$deb"
cpack --config build/release/CPackConfig.cmake >/dev/null
[ -f "$deb" ] || fail "cpack made no $deb"

echo "--- $deb"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = veldrin ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), expected $version"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 fonts-dejavu-extra fonts-wqy-microhei; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

# Every path in the package, directories left out: exactly these.
expected=$(
  cat <<EOF
./usr/bin/VELDRIN
./usr/bin/transmitter-sim
./usr/bin/veldrin-cli
./usr/share/applications/veldrin.desktop
./usr/share/doc/veldrin/README.Debian
./usr/share/doc/veldrin/README.md
./usr/share/doc/veldrin/docs/images/veldrin-about.png
./usr/share/doc/veldrin/docs/images/veldrin-main.png
./usr/share/doc/veldrin/docs/images/veldrin-trend.png
./usr/share/doc/veldrin/docs/images/veldrin-windows.png
./usr/share/icons/hicolor/16x16/apps/veldrin.png
./usr/share/icons/hicolor/24x24/apps/veldrin.png
./usr/share/icons/hicolor/256x256/apps/veldrin.png
./usr/share/icons/hicolor/32x32/apps/veldrin.png
./usr/share/icons/hicolor/48x48/apps/veldrin.png
./usr/share/icons/hicolor/scalable/apps/veldrin.svg
./usr/share/man/man1/VELDRIN.1
./usr/share/man/man1/transmitter-sim.1
./usr/share/man/man1/veldrin-cli.1
EOF
)
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "file list differs from the expected one (< expected, > in the package)"
fi
echo "--- file list as expected ($(wc -l <<<"$actual") files)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
bin="$root/usr/bin"

grep -qx 'Exec=VELDRIN' "$root/usr/share/applications/veldrin.desktop" || fail "desktop entry does not run VELDRIN"
grep -qx "X-VELDRIN-Version=$version" "$root/usr/share/applications/veldrin.desktop" ||
  fail "desktop entry does not carry version $version"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/veldrin.desktop"
fi
if ldd "$bin/VELDRIN" "$bin/transmitter-sim" "$bin/veldrin-cli" | grep 'not found'; then
  fail "a library the programs need is missing"
fi

help=$("$bin/transmitter-sim" --help) || fail "transmitter-sim --help failed"
grep -q '^Usage: transmitter-sim' <<<"$help" || fail "transmitter-sim --help printed no usage"
echo "--- transmitter-sim --help works"

# The installed command-line tool against the installed simulator: a script's first steps.
comdir="$root/com"
mkdir -p "$comdir"
"$bin/transmitter-sim" --com-dir "$comdir" --com 3 --quiet --zero -50 --span 1300 >/dev/null &
sim=$!
for _ in $(seq 40); do [ -e "$comdir/COM3" ] && break; sleep 0.05; done
config=$(VELDRIN_COM_DIR="$comdir" "$bin/veldrin-cli" --port COM3 read-config) || fail "veldrin-cli read-config failed"
kill "$sim"; wait "$sim" 2>/dev/null || true
[ "$config" = 'sensor="Pt100" code=8 zero=-50 span=1300' ] || fail "veldrin-cli read-config printed: $config"
VELDRIN_COM_DIR="$comdir" "$bin/veldrin-cli" --port COM3 read-config 2>/dev/null && fail "veldrin-cli without a port succeeded"
echo "--- veldrin-cli reads the simulator's configuration"

# The installed program starts on a virtual X display: its window appears, titled as it should be.
# The window is looked for a few times, then the program is ended by a signal. It must use the X
# display, whatever platform the caller asked the tests to use.
window=$(
  env -u QT_QPA_PLATFORM xvfb-run -a bash -c '
    "$1" & pid=$!
    for _ in $(seq 40); do
      if xwininfo -root -tree | grep -q "\"Temperature Transmitter\""; then echo shown; break; fi
      sleep 0.25
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  ' _ "$bin/VELDRIN" 2>/dev/null
)
[ "$window" = shown ] || fail "the installed VELDRIN showed no window within 10 s"
echo "--- the installed VELDRIN opens its window on X"
echo "package: $deb is good"
