#!/usr/bin/env python3
"""Draws the player icons of the desktop interface (RGBA PNGs) into
app/ui/qml/img. Shapes are polygons filled with 4x4 supersampling; only the
standard library is used, so the icons can be remade anywhere."""
import os
import struct
import sys
import zlib

WHITE = (235, 235, 235)
MARK = (255, 204, 0)


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def draw(width, height, shapes, colour):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cover = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    if any(inside(p, px, py) for p in shapes):
                        cover += 1
            row += bytes(colour) + bytes([cover * 255 // 16])
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def tri_right(x0, y0, x1, y1):
    return [(x0, y0), (x1, (y0 + y1) / 2), (x0, y1)]


def tri_left(x0, y0, x1, y1):
    return [(x1, y0), (x0, (y0 + y1) / 2), (x1, y1)]


ICONS = {
    "first_frame": [rect(12, 14, 16, 34), tri_left(16, 14, 34, 34)],
    "prev_frame": [tri_left(14, 14, 32, 34)],
    "play": [tri_right(16, 12, 36, 36)],
    "pause": [rect(15, 13, 21, 35), rect(27, 13, 33, 35)],
    "next_frame": [tri_right(16, 14, 34, 34)],
    "last_frame": [tri_right(14, 14, 32, 34), rect(32, 14, 36, 34)],
    # Brackets with a small arrow into the range.
    "in_point": [rect(14, 12, 18, 36), rect(14, 12, 22, 16), rect(14, 32, 22, 36), tri_right(24, 18, 34, 30)],
    "out_point": [rect(30, 12, 34, 36), rect(26, 12, 34, 16), rect(26, 32, 34, 36), tri_left(14, 18, 24, 30)],
    # A cross over both brackets.
    "reset_in_out": [[(14, 16), (17, 13), (35, 31), (32, 34)], [(32, 13), (35, 16), (17, 34), (14, 31)]],
}
MARKS = {
    "in_point_mark": [rect(0, 0, 3, 26), rect(0, 0, 8, 3), rect(0, 23, 8, 26)],
    "out_point_mark": [rect(8, 0, 11, 26), rect(3, 0, 11, 3), rect(3, 23, 11, 26)],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "ui", "qml", "img")
    os.makedirs(out, exist_ok=True)
    for name, shapes in ICONS.items():
        write_png(os.path.join(out, name + ".png"), 48, 48, draw(48, 48, shapes, WHITE))
    for name, shapes in MARKS.items():
        write_png(os.path.join(out, name + ".png"), 11, 26, draw(11, 26, shapes, MARK))


if __name__ == "__main__":
    main()
