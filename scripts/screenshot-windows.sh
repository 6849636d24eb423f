#!/usr/bin/env bash
# Takes docs/images/veldrin-windows.png: the Windows program's main dialog under Wine, on a virtual
# display, after Open, Upload and a few seconds of monitoring against the simulated transmitter.
# Wine draws no window frame without a window manager: the picture is the dialog's client area.
#
# Needs the windows build (cmake --preset windows && cmake --build --preset windows) and the dev
# build's simulator (cmake --build --preset dev --target transmitter-sim).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows"
tool="$build/tools/screenshots-windows/take-windows-screenshot.exe"
out="${1:-$root/docs/images/veldrin-windows.png}"
[ -x "$build/wine-run" ] && [ -f "$tool" ] ||
  { echo "screenshot-windows: build the windows preset first (cmake --build --preset windows)" >&2; exit 2; }

work="$(mktemp -d /tmp/veldrin-windows-shot.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/wine-run" --display --sim "3 --zero -50 --span 1300" --timeout 90 "$tool" "Z:${work//\//\\}\\shot.bmp"

# The 24-bit bitmap to a PNG, with the standard library only.
python3 - "$work/shot.bmp" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
assert bits == 24, "a 24-bit bitmap is expected"
stride = (width * 3 + 3) & ~3
rows = []
for y in range(abs(height)):
    row = height - 1 - y if height > 0 else y
    line = data[offset + row * stride: offset + row * stride + width * 3]
    rgb = bytearray(line)
    rgb[0::3], rgb[2::3] = line[2::3], line[0::3]
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
echo "screenshot-windows: wrote $out"
