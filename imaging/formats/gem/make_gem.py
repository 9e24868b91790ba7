#!/usr/bin/env python3
"""Writes GEM raster files from a netpbm picture, for the tests, the fuzz seeds and the benchmark.

    make_gem.py [--planes 1|4|8] [--pattern-length N] [--bands] SOURCE.pnm OUT.gem

The picture's grey levels (colours are averaged) become pixel values of the plane count: 1 plane
is black below half grey, 8 planes take the level, 4 planes spread it over the 14 colours
other than 7 and 8 (the two greys, which netpbm's 2-bit colours give least closely). Plane c
holds bit c of the pixel value. With --bands a band of identical rows (coded with the
vertical-replication record) and a band of a two-byte pattern (pattern runs) are painted over the
picture. Each plane line is coded greedily: solid runs of 00
or FF bytes, pattern runs, bit strings for the rest.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loadtest"))
import netpbm_picture  # noqa: E402


FOUR_PLANE_VALUES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15]


def values(rows, planes):
    if planes == 1:
        return [[1 if g < 128 else 0 for g in row] for row in rows]
    if planes == 4:
        return [[FOUR_PLANE_VALUES[g * 14 // 256] for g in row] for row in rows]
    return [list(row) for row in rows]


def paint_bands(rows, planes):
    h, w = len(rows), len(rows[0])
    top = max(1, h // 3)
    for y in range(top + 1, min(h, top + 6)):
        rows[y] = list(rows[top])
    high = 15 if planes == 4 else (1 << planes) - 1
    for y in range(min(h, top + 8), min(h, top + 14)):
        for x in range(w):
            # Every plane takes a pattern of alternating bytes: pixel values high and 0 in runs
            # of eight, shifted on odd rows.
            rows[y][x] = high if ((x // 8) + y) % 2 else 0


def plane_line(row, plane, planes):
    w = len(row)
    out = bytearray((w + 7) // 8)
    for x, v in enumerate(row):
        if (v >> plane) & 1:
            out[x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def encode_line(line, plen):
    out, i, n = bytearray(), 0, len(line)
    literal = bytearray()

    def flush():
        while literal:
            part = literal[:255]
            out.extend(bytes([0x80, len(part)]) + part)
            del literal[:len(part)]

    while i < n:
        b = line[i]
        run = 1
        while i + run < n and line[i + run] == b and run < 127:
            run += 1
        if b in (0, 0xFF) and run >= 2:
            flush()
            out.append((0x80 if b else 0) | run)
            i += run
            continue
        pattern = line[i:i + plen]
        reps = 0
        while len(pattern) == plen and line[i + reps * plen:i + (reps + 1) * plen] == pattern and reps < 255:
            reps += 1
        if reps >= 2 and plen * reps >= 4:
            flush()
            out.extend(bytes([0, reps]) + pattern)
            i += plen * reps
            continue
        literal.append(b)
        i += 1
    flush()
    return bytes(out)


def gem_file(rows, planes, plen, micro=(85, 85)):
    h, w = len(rows), len(rows[0])
    out = bytearray(struct.pack(">8H", 1, 8, planes, plen, micro[0], micro[1], w, h))
    y = 0
    while y < h:
        same = 1
        while y + same < h and rows[y + same] == rows[y] and same < 255:
            same += 1
        if same > 1:
            out.extend(bytes([0, 0, 0xFF, same]))
        for plane in range(planes):
            out.extend(encode_line(plane_line(rows[y], plane, planes), plen))
        y += same
    return bytes(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--planes", type=int, default=4, choices=(1, 4, 8))
    p.add_argument("--pattern-length", type=int, default=2)
    p.add_argument("--bands", action="store_true")
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args()
    w, h, grey = netpbm_picture.read_grey(a.source)
    rows = values(grey, a.planes)
    if a.bands:
        paint_bands(rows, a.planes)
    with open(a.out, "wb") as f:
        f.write(gem_file(rows, a.planes, a.pattern_length))


if __name__ == "__main__":
    main()
