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
./usr/share/doc/veldrin/copyright
./usr/share/doc/veldrin/images/veldrin-about.png
./usr/share/doc/veldrin/images/veldrin-certificate.png
./usr/share/doc/veldrin/images/veldrin-check-block.png
./usr/share/doc/veldrin/images/veldrin-check.png
./usr/share/doc/veldrin/images/veldrin-main.png
./usr/share/doc/veldrin/images/veldrin-records.png
./usr/share/doc/veldrin/images/veldrin-trend.png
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

# The installed guide is the users' part of the README: their sections and none on building or
# testing. Every link leads to a file inside the package or to a heading of the guide itself.
doc="$root/usr/share/doc/veldrin"
for heading in '## Installing' '## User guide' '### PV trend and CSV record' '### Calibration check and loop check' \
  '### An unattended check against a dry block' '### Records and due dates' \
  '## The simulated transmitter, for practice' '## From a script' '## A calibration check from the terminal' \
  '## The records from the terminal' '## Troubleshooting'; do
  grep -qxF "$heading" "$doc/README.md" || fail "the installed guide lacks the section \"$heading\""
done
for heading in '## The two commands (fresh Debian 12 machine)' '## Building by hand' '## Layout'; do
  grep -qxF "$heading" "$doc/README.md" && fail "the installed guide holds the section \"$heading\""
done
python3 - "$doc/README.md" "$root" <<'PYTHON' || fail "links of the installed guide lead nowhere"
import os
import re
import sys

guide, root = sys.argv[1], os.path.realpath(sys.argv[2])
text = open(guide, encoding="utf-8").read()
# Neither code blocks nor code spans hold links or headings.
prose = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
prose = re.sub(r"`[^`\n]*`", "", prose)


def slug(title):
    # As Markdown viewers make a heading's anchor: lower case; letters, digits, '-' and '_' kept;
    # spaces become '-'.
    title = title.strip().lower()
    return "".join(c for c in title if c.isalnum() or c in " -_").replace(" ", "-")


anchors, seen = set(), {}
for heading in re.findall(r"^#{1,6}[ \t]+(.+?)[ \t#]*$", prose, flags=re.M):
    name = slug(heading)
    anchors.add(f"{name}-{seen[name]}" if name in seen else name)
    seen[name] = seen.get(name, 0) + 1

links = re.findall(r"\]\(([^)\s]+)(?:[ \t]+\"[^\"]*\")?\)", prose)
bad = []
for target in links:
    if re.match(r"[a-z]+:", target):
        continue  # a page on the web
    path, _, part = target.partition("#")
    if path:
        full = os.path.realpath(os.path.join(os.path.dirname(guide), path))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            bad.append(f"{target}: no such file in the package")
    elif part not in anchors:
        bad.append(f"{target}: no such heading in the guide")
for problem in bad:
    print(f"package: guide link {problem}", file=sys.stderr)
if bad:
    sys.exit(1)
print(f"--- the installed guide's {len(links)} links resolve")
PYTHON
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright is not in Debian's machine-readable format"
for paragraph in '*' 'fmt/*' 'spdlog/*' 'nlohmann/*' 'CLI/*'; do
  grep -qxF "Files: $paragraph" "$doc/copyright" || fail "copyright has no paragraph for $paragraph"
done
echo "--- copyright names VELDRIN's terms and those of the libraries built into it"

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
