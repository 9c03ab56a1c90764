#!/usr/bin/env python3
"""Draws the Tavorin mark (a white calendar-page "T" on a teal rounded square)
and writes the icon files of icons/: PNGs, an ICO and an ICNS holding PNGs,
plus 32x32.rgba, the raw pixels the shell carries as its default window icon.

Run it again only when the mark changes; its output is committed."""
import math
import os
import struct
import sys
import zlib

TEAL = (19, 122, 127)
DEEP = (11, 79, 88)
WHITE = (250, 250, 247)
CORAL = (242, 118, 86)


def coverage(inside, x, y, samples=4):
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def mark_pixel(x, y, n):
    u = lambda v: v / n  # noqa: E731
    r = 0.2

    def square(px, py):
        px, py = u(px), u(py)
        cx = min(max(px, r), 1 - r)
        cy = min(max(py, r), 1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r

    def bar(px, py):  # the T's top bar
        px, py = u(px), u(py)
        return 0.22 <= px <= 0.78 and 0.26 <= py <= 0.40

    def stem(px, py):
        px, py = u(px), u(py)
        return 0.43 <= px <= 0.57 and 0.26 <= py <= 0.78

    def dot(px, py):  # a booked day
        px, py = u(px), u(py)
        return (px - 0.72) ** 2 + (py - 0.68) ** 2 <= 0.075 ** 2

    a = coverage(square, x, y)
    if a == 0:
        return (0, 0, 0, 0)
    t = y / n
    base = tuple(round(TEAL[k] * (1 - t) + DEEP[k] * t) for k in range(3))
    for shape, colour in ((bar, WHITE), (stem, WHITE), (dot, CORAL)):
        c = coverage(shape, x, y)
        if c:
            base = tuple(round(base[k] * (1 - c) + colour[k] * c) for k in range(3))
    return base + (round(255 * a),)


def pixels(n, opaque=False):
    out = bytearray()
    for y in range(n):
        for x in range(n):
            p = mark_pixel(x, y, n)
            if opaque:  # the default window icon: every pixel fully opaque
                a = p[3] / 255
                p = tuple(round(p[k] * a + 255 * (1 - a)) for k in range(3)) + (255,)
            out += bytes(p)
    return bytes(out)


def png(n, rgba):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + rgba[y * n * 4:(y + 1) * n * 4] for y in range(n))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for n, data in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return head + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(d) + 8) + d for kind, d in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "icons")
    imgs = {n: png(n, pixels(n)) for n in (16, 32, 64, 128, 256)}
    files = {
        "32x32.png": imgs[32],
        "128x128.png": imgs[128],
        "128x128@2x.png": imgs[256],
        "icon.ico": ico([(16, imgs[16]), (32, imgs[32]), (64, imgs[64]), (256, imgs[256])]),
        # ic11 = 32x32 (16@2x), ic07 = 128x128, ic08 = 256x256: PNG payloads.
        "icon.icns": icns([(b"ic11", imgs[32]), (b"ic07", imgs[128]), (b"ic08", imgs[256])]),
        "32x32.rgba": pixels(32, opaque=True),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
