#!/usr/bin/env python3
"""Writes the seed corpus: small SGI files of one to four planes, verbatim and run-length encoded,
made here so that the seeds can be written again."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def header(storage, dim, w, h, z):
    head = struct.pack(">HBBHHHHII", 474, storage, 1, dim, w, h, z, 0, 255) + bytes(4) + b"seed".ljust(80, b"\0")
    return head + struct.pack(">I", 0) + bytes(404)


def encode(row):
    out, i = bytearray(), 0
    while i < len(row):
        n = 1
        if i + 1 < len(row) and row[i] == row[i + 1]:
            while i + n < len(row) and row[i + n] == row[i] and n < 127:
                n += 1
            out += bytes([n, row[i]])
        else:
            while i + n < len(row) and row[i + n] != row[i + n - 1] and n < 127:
                n += 1
            out += bytes([0x80 | n]) + bytes(row[i:i + n])
        i += n
    return bytes(out + b"\0")


def image(storage, dim, z, w=9, h=5):
    planes = [[bytes(((x // 3) * 40 + y * 9 + c * 50) & 0xFF for x in range(w)) for y in range(h)] for c in range(z)]
    if storage == 0:
        return header(0, dim, w, h, z) + b"".join(b"".join(p) for p in planes)
    rows = [encode(r) for p in planes for r in p]
    start = 512 + 8 * len(rows)
    offsets = []
    for r in rows:
        offsets.append(start)
        start += len(r)
    tables = struct.pack(">%dI" % len(rows), *offsets) + struct.pack(">%dI" % len(rows), *map(len, rows))
    return header(1, dim, w, h, z) + tables + b"".join(rows)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for storage in (0, 1):
        for dim, z in ((2, 1), (3, 2), (3, 3), (3, 4)):
            with open(os.path.join(HERE, "sgi_s%d_d%d_z%d" % (storage, dim, z)), "wb") as f:
                f.write(image(storage, dim, z))
