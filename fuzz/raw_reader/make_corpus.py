#!/usr/bin/env python3
"""Writes the seed corpus: an 8-byte prefix that the target turns into the RAW controls (bits per
pixel, byte order, alignment, packing, width, height), then pixel data."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
BITS = [1, 4, 8, 9, 10, 12, 16, 24, 32]

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for i, bits in enumerate(BITS):
        for packed in (0, 1) if 9 <= bits <= 16 else (0,):
            prefix = struct.pack("<BBBBHH", i, i & 1, (0, 1, 2, 4, 8)[i % 5], packed, 11, 7)
            data = bytes((k * 29 + 3) & 0xFF for k in range(11 * 7 * 4 + 8))
            with open(os.path.join(HERE, "raw%d%s" % (bits, "_packed" if packed else "")), "wb") as f:
                f.write(prefix + data)
