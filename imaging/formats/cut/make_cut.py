#!/usr/bin/env python3
"""Writes Halo CUT files from a netpbm picture, for the tests and the fuzz seeds.

    make_cut.py [--short-lines] [--end-0x80] SOURCE.pnm OUT.cut
    make_cut.py --ramp WxH OUT.cut

Each pixel is the picture's grey level (colours averaged), an 8-bit index. Lines are coded as a
byte count, literal and run packets of up to 127 bytes and the end byte 0. With --short-lines
every third line stops after half the width (its codes end early); with --end-0x80 every fifth
line ends with the end code 0x80 instead of 0. --ramp writes a W x H picture of its own instead:
row y holds x + 1 + 16 y (modulo 256), so that the first line's eighth pixel is 8.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loadtest"))
import netpbm_picture  # noqa: E402


def encode(line, end=0):
    out, i, n = bytearray(), 0, len(line)
    while i < n:
        run = 1
        while i + run < n and line[i + run] == line[i] and run < 127:
            run += 1
        if run >= 3:
            out += bytes([0x80 | run, line[i]])
            i += run
            continue
        j = i
        while j < n and j - i < 127 and not (j + 2 < n and line[j] == line[j + 1] == line[j + 2]):
            j += 1
        out += bytes([j - i]) + bytes(line[i:j])
        i = j
    out.append(end)
    return bytes(out)


def cut_file(rows, short_lines=False, end_0x80=False):
    h, w = len(rows), len(rows[0])
    out = bytearray(struct.pack("<3H", w, h, 0))
    for y, row in enumerate(rows):
        if short_lines and y % 3 == 1:
            row = row[:w // 2]
        codes = encode(row, 0x80 if end_0x80 and y % 5 == 2 else 0)
        out += struct.pack("<H", len(codes)) + codes
    return bytes(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--short-lines", action="store_true")
    p.add_argument("--end-0x80", action="store_true")
    p.add_argument("--ramp")
    p.add_argument("source", nargs="?")
    p.add_argument("out")
    a = p.parse_args()
    if a.ramp:
        w, h = (int(v) for v in a.ramp.split("x"))
        rows = [[(x + 1 + 16 * y) % 256 for x in range(w)] for y in range(h)]
    else:
        _, _, rows = netpbm_picture.read_grey(a.source)
    with open(a.out, "wb") as f:
        f.write(cut_file(rows, a.short_lines, a.end_0x80))


if __name__ == "__main__":
    main()
