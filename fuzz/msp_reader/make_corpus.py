#!/usr/bin/env python3
"""Writes the seed corpus: small MSP files of both versions (raw "DanM" rows, "LinS" rows behind
their length table with runs, literals and extra bytes), made here so that the seeds can be
written again."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def header(key, w, h):
    words = list(struct.unpack("<2H", key)) + [w, h, 1, 1, 1, 1, 0, 0, 1, 1]
    check = 0
    for v in words:
        check ^= v
    return struct.pack("<13H", *words, check) + bytes(6)


def seeds():
    out = {}
    for w, h in ((1, 1), (9, 3), (33, 7)):
        n = (w - 1) // 8 + 1
        out["danm_%dx%d" % (w, h)] = header(b"DanM", w, h) + bytes((i * 29) & 0xFF for i in range(n * h))
        rows = []
        for y in range(h):
            if y % 2:
                rows.append(bytes([0, n, 0xF0]))
            else:
                rows.append(bytes([n]) + bytes((y * 13 + i) & 0xFF for i in range(n)) + b"\x05")
        table = b"".join(struct.pack("<H", len(r)) for r in rows)
        out["lins_%dx%d" % (w, h)] = header(b"LinS", w, h) + table + b"".join(rows)
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
