#!/usr/bin/env python3
"""Fails when a TrueType font embedded in a PDF lacks a part of one of its composite glyphs.

    embedded_glyphs.py FILE.pdf

Most characters of a large CJK font are composite glyphs drawn from other glyphs. An embedding that
keeps a composite but drops one of its parts draws the character with strokes missing, while its text
still extracts, so only a look at the font itself finds it. Reads the PDF through qpdf's JSON; prints
each embedded font with the number of glyphs it carries.
"""
import base64
import json
import struct
import subprocess
import sys

ARG_1_AND_2_ARE_WORDS = 0x0001
WE_HAVE_A_SCALE = 0x0008
MORE_COMPONENTS = 0x0020
WE_HAVE_AN_X_AND_Y_SCALE = 0x0040
WE_HAVE_A_TWO_BY_TWO = 0x0080


def embedded_fonts(pdf):
    """(name, bytes of the font program) of every FontFile2 in the PDF."""
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                          "--decode-level=generalized", pdf], check=True, capture_output=True).stdout
    objects = json.loads(out)["qpdf"][1]
    fonts = []
    for value in objects.values():
        descriptor = value.get("value")
        if isinstance(descriptor, dict) and descriptor.get("/Type") == "/FontDescriptor" and "/FontFile2" in descriptor:
            stream = objects["obj:" + descriptor["/FontFile2"]]["stream"]
            fonts.append((descriptor.get("/FontName", "?"), base64.b64decode(stream["data"])))
    return fonts


def glyphs(font):
    """The glyph data of a TrueType font program, by glyph index."""
    count = struct.unpack(">H", font[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        tables[tag] = (offset, length)
    head, maxp, loca, glyf = (tables[t][0] for t in (b"head", b"maxp", b"loca", b"glyf"))
    long_offsets = struct.unpack(">h", font[head + 50:head + 52])[0] == 1
    number = struct.unpack(">H", font[maxp + 4:maxp + 6])[0]
    if long_offsets:
        offsets = struct.unpack(">%dI" % (number + 1), font[loca:loca + 4 * (number + 1)])
    else:
        offsets = [2 * o for o in struct.unpack(">%dH" % (number + 1), font[loca:loca + 2 * (number + 1)])]
    return [font[glyf + offsets[g]:glyf + offsets[g + 1]] for g in range(number)]


def parts(glyph):
    """The glyph indices a composite glyph is made of (none for a simple glyph)."""
    if len(glyph) < 10 or struct.unpack(">h", glyph[:2])[0] != -1:
        return []
    found, at = [], 10
    while True:
        flags, index = struct.unpack(">HH", glyph[at:at + 4])
        found.append(index)
        at += 4 + (4 if flags & ARG_1_AND_2_ARE_WORDS else 2)
        at += 2 if flags & WE_HAVE_A_SCALE else 4 if flags & WE_HAVE_AN_X_AND_Y_SCALE else \
            8 if flags & WE_HAVE_A_TWO_BY_TWO else 0
        if not flags & MORE_COMPONENTS:
            return found


def main():
    fonts = embedded_fonts(sys.argv[1])
    if not fonts:
        sys.exit(f"{sys.argv[1]}: no embedded TrueType font")
    failed = False
    for name, font in fonts:
        table = glyphs(font)
        carried = sum(1 for g in table if g)
        missing = sorted({(g, p) for g, data in enumerate(table) if data for p in parts(data)
                          if p >= len(table) or not table[p]})
        print(f"{name}: {carried} of {len(table)} glyphs embedded")
        if missing:
            failed = True
            shown = ", ".join(f"{p} (of {g})" for g, p in missing[:10])
            print(f"{name}: {len(missing)} parts of composite glyphs are missing: {shown}", file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
