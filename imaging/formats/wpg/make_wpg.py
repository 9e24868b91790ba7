#!/usr/bin/env python3
"""Writes WPG (version 1) files holding one bitmap from a netpbm picture, for the tests, the fuzz
seeds and the benchmark.

    make_wpg.py [--depth 1|4|8|24] [--type 1|2] [--map-after] [--long-lengths] [--bands]
                [--map-entries N] SOURCE.pnm OUT.wpg

Depths 1, 4 and 8 take the picture's grey levels (colours averaged) as indices into a colour map
record of 2, 16 or 256 colours (made up, so that a wrong entry shows); depth 24 keeps the colours.
Rows are run-length coded (runs of a byte, runs of 0xFF, literals) and rows equal to the one
before are coded as a row repeat. --type 2 writes the second bitmap record; --map-after puts the
colour map after the bitmap; --long-lengths gives every record the 32-bit length form; --bands
paints a band of identical rows and a band of 0xFF bytes over the picture; --map-entries writes a
colour map of only N colours (fewer than the depth can name) and keeps the indices below N.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loadtest"))
import netpbm_picture  # noqa: E402


def colour_map(depth, entries=None):
    n = 1 << depth
    if depth == 1:
        return [(0, 0, 0), (255, 255, 255)]
    return [((i * 255 // (n - 1)), (255 - i * 255 // (n - 1)), (i * 97) % 256) for i in range(entries or n)]


def packed_rows(rows, depth, entries=None):
    out = []
    for row in rows:
        line = bytearray()
        if depth == 24:
            for p in row:
                line += bytes(p)
        else:
            vals = [(sum(p) // 3) >> (8 - depth) for p in row]
            if entries:
                vals = [min(v, entries - 1) for v in vals]
            if depth == 1:
                vals = [1 if sum(p) // 3 >= 128 else 0 for p in row]
            per = 8 // depth
            for x in range(0, len(vals), per):
                byte = 0
                for k in range(per):
                    v = vals[x + k] if x + k < len(vals) else 0
                    byte |= v << (8 - depth * (k + 1))
                line.append(byte)
        out.append(bytes(line))
    return out


def paint_bands(lines):
    h = len(lines)
    top = max(1, h // 3)
    for y in range(top + 1, min(h, top + 6)):
        lines[y] = lines[top]
    for y in range(min(h, top + 8), min(h, top + 10)):
        n = len(lines[y])
        lines[y] = lines[y][:n // 4] + b"\xff" * (n - n // 4)


def encode_row(line):
    out, i, n = bytearray(), 0, len(line)
    while i < n:
        run = 1
        while i + run < n and line[i + run] == line[i] and run < 127:
            run += 1
        if run >= 3:
            out += bytes([0x80, run]) if line[i] == 0xFF else bytes([0x80 | run, line[i]])
            i += run
            continue
        j = i
        while j < n and j - i < 127 and not (j + 2 < n and line[j] == line[j + 1] == line[j + 2]):
            j += 1
        out += bytes([j - i]) + line[i:j]
        i = j
    return bytes(out)


def encode_rows(lines):
    out, y = bytearray(), 0
    while y < len(lines):
        out += encode_row(lines[y])
        same = 0
        while y + 1 + same < len(lines) and lines[y + 1 + same] == lines[y] and same < 255:
            same += 1
        if same:
            out += bytes([0, same])
        y += 1 + same
    return bytes(out)


def record(kind, data, long_length=False):
    n = len(data)
    if long_length or n >= 0x8000:
        head = bytes([kind, 0xFF]) + struct.pack("<HH", 0x8000 | (n >> 16), n & 0xFFFF)
    elif n >= 0xFF:
        head = bytes([kind, 0xFF]) + struct.pack("<H", n)
    else:
        head = bytes([kind, n])
    return head + data


def wpg_file(w, h, depth, lines, kind=1, map_after=False, long_lengths=False, res=(75, 75), map_entries=None):
    fields = struct.pack("<5H", w, h, depth, res[0], res[1])
    if kind == 2:
        fields = struct.pack("<5H", 0, 0, 0, w, h) + fields
    bitmap = record(0x0B if kind == 1 else 0x14, fields + encode_rows(lines), long_lengths)
    cmap = b""
    if depth < 24:
        entries = colour_map(depth, map_entries)
        cmap = record(0x0E, struct.pack("<HH", 0, len(entries)) + b"".join(bytes(e) for e in entries),
                      long_lengths)
    out = bytearray(b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 0x16, 1, 0, 0, 0, 0, 0]))
    out += record(0x0F, struct.pack("<BBHH", 1, 0, w, h), long_lengths)
    out += bitmap + cmap if map_after else cmap + bitmap
    out += record(0x10, b"")
    return bytes(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--depth", type=int, default=8, choices=(1, 4, 8, 24))
    p.add_argument("--type", type=int, default=1, choices=(1, 2))
    p.add_argument("--map-after", action="store_true")
    p.add_argument("--long-lengths", action="store_true")
    p.add_argument("--bands", action="store_true")
    p.add_argument("--map-entries", type=int)
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args()
    w, h, rows = netpbm_picture.read_rgb(a.source)
    lines = packed_rows(rows, a.depth, a.map_entries)
    if a.bands:
        paint_bands(lines)
    with open(a.out, "wb") as f:
        f.write(wpg_file(w, h, a.depth, lines, a.type, a.map_after, a.long_lengths, map_entries=a.map_entries))


if __name__ == "__main__":
    main()
