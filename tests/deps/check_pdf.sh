#!/usr/bin/env bash
# Checks a PDF that libraries_test wrote (in either build) with the build machine's PDF tools:
#
#   check_pdf.sh FILE MAX_BYTES TEXT...
#
# qpdf finds no fault in its structure; every font is embedded, with every part of the composite
# glyphs it carries (embedded_glyphs.py); the text extracted from it holds each TEXT (so the fonts map
# their glyphs back to Unicode); with --image WxH, it holds one picture of that size; and it is no
# larger than MAX_BYTES. Prints its size and fonts.
set -euo pipefail

image=''
if [ "${1:-}" = --image ]; then
  image=$2
  shift 2
fi
[ $# -ge 3 ] || { echo "usage: $0 [--image WxH] FILE MAX_BYTES TEXT..." >&2; exit 2; }
file=$1
max_bytes=$2
shift 2
fail() {
  echo "check_pdf: $file: $*" >&2
  exit 1
}
[ -s "$file" ] || fail "missing or empty"

qpdf --check "$file" >/dev/null || fail "qpdf --check found faults"

fonts=$(pdffonts "$file")
printf '%s\n' "$fonts"
font_lines=$(printf '%s\n' "$fonts" | tail -n +3)
[ -n "$font_lines" ] || fail "no fonts"
# The columns after the name and type: encoding, emb, sub, uni. The type may hold spaces, so count
# from the end.
printf '%s\n' "$font_lines" | awk '$(NF-4) != "yes" { bad = 1; print "not embedded: " $1 } END { exit bad }' >&2 ||
  fail "a font is not embedded"
python3 "$(dirname "$0")/embedded_glyphs.py" "$file" || fail "an embedded font lacks glyphs"

text=$(pdftotext -q -enc UTF-8 "$file" -)
for wanted in "$@"; do
  [[ "$text" == *"$wanted"* ]] || fail "the extracted text lacks \"$wanted\": $text"
done

if [ -n "$image" ]; then
  images=$(pdfimages -list "$file" | awk 'NR > 2 && $3 == "image" { print $4 "x" $5 }')
  [ "$images" = "$image" ] || fail "pictures: \"$images\", not one of $image"
fi

size=$(stat -c %s "$file")
echo "check_pdf: $file: $size bytes"
[ "$size" -le "$max_bytes" ] || fail "$size bytes, more than $max_bytes"
