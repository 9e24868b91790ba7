#!/usr/bin/env python3
"""Writes Halo CUT files from a netpbm picture, for the tests and the fuzz seeds.

    make_cut.py [--short-lines] [--end-0x80] SOURCE.pnm OUT.cut

Each pixel is the picture's grey level (colours averaged), an 8-bit index. Lines are coded as a
byte count, literal and run packets of up to 127 bytes and the end byte 0. With --short-lines
every third line stops after half the width (its codes end early); with --end-0x80 every fifth
line ends with the end code 0x80 instead of 0.
"""
import argparse
import struct
import sys


def read_grey(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    at += 1
    channels = 3 if magic == b"P6" else 1
    if magic not in (b"P5", b"P6") or maxval > 255:
        sys.exit("make_cut.py: an 8-bit P5 or P6 file is needed")
    pix = data[at:at + w * h * channels]
    grey = [sum(pix[i * channels:(i + 1) * channels]) // channels for i in range(w * h)]
    return w, h, [grey[y * w:(y + 1) * w] for y in range(h)]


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
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args()
    _, _, rows = read_grey(a.source)
    with open(a.out, "wb") as f:
        f.write(cut_file(rows, a.short_lines, a.end_0x80))


if __name__ == "__main__":
    main()
