#!/usr/bin/env python3
"""Writes the seed corpus: small Sun raster files of every depth, raw and run-length encoded,
with and without colour maps, made here so that the seeds can be written again."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def rle(data):
    out, i = bytearray(), 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 256:
            n += 1
        if n >= 3 or data[i] == 0x80:
            out += bytes([0x80, 0]) if n == 1 else bytes([0x80, n - 1, data[i]])
        else:
            out += bytes([data[i]]) * n
        i += n
    return bytes(out)


def raster(w, h, depth, map_type, cmap, compressed):
    row = (w * depth + 7) // 8
    row += row & 1
    pix = bytes(((x * 7 + y * 13) // 3) & 0xFF if x % 5 else 0x80 for y in range(h) for x in range(row))
    body = rle(pix) if compressed else pix
    head = struct.pack(">8I", 0x59A66A95, w, h, depth, len(pix), 2 if compressed else 1, map_type, len(cmap))
    return head + cmap + body


def seeds():
    grey = bytes(range(0, 256, 16)) * 3
    out = {}
    for depth in (1, 4, 8, 24, 32):
        for compressed in (False, True):
            cmap = grey if depth == 4 else b""
            out["ras%d%s" % (depth, "_rle" if compressed else "")] = raster(9, 6, depth, 1 if cmap else 0, cmap,
                                                                            compressed)
    out["ras8_triples"] = raster(5, 4, 8, 2, bytes(range(48)), False)
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
