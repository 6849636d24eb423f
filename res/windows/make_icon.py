#!/usr/bin/env python3
"""Builds the Windows icon file from the PNGs rendered from res/icon/veldrin.svg.

    make_icon.py OUT.ico 256.png 48.png 32.png 24.png 16.png

The file holds six images, in this order: 256 x 256 stored as PNG; 48, 32, 24 and 16 pixels square
as 32-bit bitmaps with alpha; and 16 x 16 at 4 bits per pixel in the 16 standard colours, for
displays and tools that take no more. Each bitmap carries the 1-bit mask that older systems draw
with: a pixel is masked out where it is less than half opaque.

Pillow (Debian's python3-pil) reads the PNGs; the icon file itself is written here, since Pillow
writes neither the 4-bit image nor bitmaps beside a PNG in one file.
"""
import struct
import sys

from PIL import Image

# The 16 colours every Windows display has (the VGA palette), as (red, green, blue).
STANDARD_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def fail(message):
    sys.exit(f"make_icon: {message}")


def row_bytes(width, bits):
    """Bytes in one bitmap row: rows are padded to whole 32-bit words."""
    return (width * bits + 31) // 32 * 4


def mask_rows(image):
    """The AND mask, bottom row first: bit 1 where the pixel is transparent."""
    width, height = image.size
    alpha = image.getchannel("A").load()
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(row_bytes(width, 1))
        for x in range(width):
            if alpha[x, y] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def bitmap_header(width, height, bits, image_bytes):
    # BITMAPINFOHEADER; the height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, image_bytes, 0, 0, 0, 0)


def bitmap_32(image):
    width, height = image.size
    pixels = image.load()
    colour = bytearray()
    for y in reversed(range(height)):
        for x in range(width):
            r, g, b, a = pixels[x, y]
            colour += bytes((b, g, r, a))
    mask = mask_rows(image)
    return bitmap_header(width, height, 32, len(colour) + len(mask)) + colour + mask


def bitmap_4(image):
    width, height = image.size
    palette_image = Image.new("P", (1, 1))
    palette_image.putpalette([c for rgb in STANDARD_16 for c in rgb] + [0, 0, 0] * (256 - 16))
    # Transparent pixels are drawn through the mask; their colour is black, as the mask expects.
    flat = Image.new("RGB", image.size, (0, 0, 0))
    flat.paste(image.convert("RGB"), mask=image.getchannel("A").point(lambda a: 255 if a >= 128 else 0))
    indexed = flat.quantize(palette=palette_image, dither=Image.Dither.NONE).load()
    stride = row_bytes(width, 4)
    colour = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            index = indexed[x, y]
            if index >= 16:
                fail(f"colour index {index} outside the 16 colours")
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colour += row
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in STANDARD_16)
    mask = mask_rows(image)
    return bitmap_header(width, height, 4, len(colour) + len(mask)) + palette + colour + mask


def main(argv):
    if len(argv) != 7:
        fail("usage: make_icon.py OUT.ico 256.png 48.png 32.png 24.png 16.png")
    out, sources = argv[1], argv[2:]
    images = []
    for path, size in zip(sources, (256, 48, 32, 24, 16)):
        image = Image.open(path)
        if image.size != (size, size):
            fail(f"{path} is {image.size[0]} x {image.size[1]}, expected {size} x {size}")
        images.append((path, image.convert("RGBA")))

    # (width, colour count, bits per pixel, data)
    entries = [(256, 0, 32, open(sources[0], "rb").read())]
    for _, image in images[1:]:
        entries.append((image.size[0], 0, 32, bitmap_32(image)))
    entries.append((16, 16, 4, bitmap_4(images[-1][1])))

    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    for width, colours, bits, data in entries:
        side = 0 if width == 256 else width  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory)
        for entry in entries:
            f.write(entry[3])


if __name__ == "__main__":
    main(sys.argv)
