#!/usr/bin/env python3
"""Draws the product icon (Setup.ico, eight sizes) and the 64 x 64 picture (Setup.png).

Run once by hand when the pictures change; the build uses the committed files and never this
script. Needs nothing beyond the Python standard library.
"""
import struct
import sys
import zlib
from pathlib import Path

ICON_SIZES = (16, 24, 32, 48, 64, 96, 128, 256)

# Forest greens, top to bottom, and the mark in front.
TOP = (46, 125, 50)
BOTTOM = (20, 70, 32)
MARK = (255, 255, 255)
EDGE = (12, 48, 20)

# The mark: a "Z" drawn as one polygon on a 16 x 16 grid.
Z_SHAPE = [(3.5, 3.5), (12.5, 3.5), (12.5, 5.5), (6.5, 10.5), (12.5, 10.5), (12.5, 12.5),
           (3.5, 12.5), (3.5, 10.5), (9.5, 5.5), (3.5, 5.5)]


def inside_rounded_square(x, y, size, radius):
    """Unit-grid point (x, y) within the square of `size` whose corners have `radius`."""
    if x < 0 or y < 0 or x > size or y > size:
        return False
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_polygon(x, y, points):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def draw(size):
    """Returns rows of (r, g, b, a) tuples, top row first, anti-aliased by supersampling."""
    samples = 4 if size <= 64 else 3
    scale = 16.0 / size
    border = 0.6
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    if not inside_rounded_square(x - 0.5, y - 0.5, 15.0, 3.0):
                        continue
                    if not inside_rounded_square(x - 0.5 - border, y - 0.5 - border,
                                                 15.0 - 2 * border, 3.0 - border):
                        colour = EDGE
                    elif inside_polygon(x, y, Z_SHAPE):
                        colour = MARK
                    else:
                        t = y / 16.0
                        colour = tuple(TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3))
                    for k in range(3):
                        acc[k] += colour[k]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[k] / n) for k in range(3))
                           + (round(255 * n / samples ** 2),))
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib_bytes(rows):
    """32-bit icon bitmap: header with doubled height, BGRA rows bottom-up, then the AND mask."""
    height, width = len(rows), len(rows[0])
    mask_stride = ((width + 31) // 32) * 4
    pixels = b"".join(bytes(v for (r, g, b, a) in row for v in (b, g, r, a))
                      for row in reversed(rows))
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def ico_bytes(images):
    """`images`: (size, data) pairs; 256-pixel images are stored as PNG, the others as bitmaps."""
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, image in images:
        edge = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    images = []
    for size in ICON_SIZES:
        rows = draw(size)
        images.append((size, png_bytes(rows) if size == 256 else dib_bytes(rows)))
        if size == 64:
            (out / "Setup.png").write_bytes(png_bytes(rows))
    (out / "Setup.ico").write_bytes(ico_bytes(images))


if __name__ == "__main__":
    main()
