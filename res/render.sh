#!/usr/bin/env bash
# Renders the icon and the banner from their SVG sources. The results are kept in the repository,
# so building needs neither renderer: run this after changing a source.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"

for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" icon/veldrin.svg -o "icon/veldrin-$size.png"
done
# The Windows icon is made from the SVG at build time (cmake/WindowsResources.cmake).

rsvg-convert -w 1039 -h 180 banner/banner.svg -o banner/banner.png
# Opaque, as a 24-bit picture.
convert banner/banner.png -background '#dcecf9' -alpha remove -alpha off -define png:color-type=2 banner/banner.png
