#!/usr/bin/env python3
"""Draws the window's logo, ui/assets/logo.png: a dark rounded square with a
gold camera whose lens is two darker gold rings.

Standard library only, so the picture can be remade anywhere the build runs.
Every pixel is the average of 4 x 4 samples, which smooths the curves without
a drawing library; the output is byte-for-byte the same on every run.

Usage: make_logo.py [OUTPUT]   (default: assets/logo.png beside this file)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 192
SAMPLES = 4  # per axis

BG = (0x0C, 0x0A, 0x08)
GOLD = (0xC9, 0xA9, 0x6E)
DARK_GOLD = (0x96, 0x76, 0x44)

TILE_RADIUS = 42
LENS_CENTRE = (96.0, 108.0)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def sample(x, y):
    """Colour at one point, or None where the tile is transparent."""
    if not in_rounded_rect(x, y, 0, 0, SIZE, SIZE, TILE_RADIUS):
        return None
    body = in_rounded_rect(x, y, 34, 62, 158, 150, 16)
    # The viewfinder hump sits on the body; its lower corners hide inside it.
    hump = in_rounded_rect(x, y, 70, 46, 122, 74, 8)
    if not (body or hump):
        return BG
    # The flash window keeps the shape readable as a camera when the logo is
    # shown small.
    if in_rounded_rect(x, y, 128, 72, 146, 82, 3):
        return BG
    r = math.hypot(x - LENS_CENTRE[0], y - LENS_CENTRE[1])
    if r <= 35:
        if 27 <= r <= 33:
            return DARK_GOLD
        if 14 <= r <= 20:
            return DARK_GOLD
        if r <= 6:
            return GOLD
        return BG
    return GOLD


def render():
    rows = []
    step = 1.0 / SAMPLES
    total = SAMPLES * SAMPLES
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c is None:
                        continue
                    r += c[0]
                    g += c[1]
                    b += c[2]
                    a += 1
            if a == 0:
                row += b"\0\0\0\0"
            else:
                # Colour is averaged over the covered samples only, so the
                # transparent edge does not darken the tile's rim.
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / total)))
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rows):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "assets", "logo.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(png(render()))


if __name__ == "__main__":
    main()
