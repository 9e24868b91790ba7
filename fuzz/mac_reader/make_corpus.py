#!/usr/bin/env python3
"""Writes the seed corpus: small MacPaint documents (versions 0 and 2, with and without a
MacBinary header, runs and literals crossing row ends, one cut short), made here so that the
seeds can be written again."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def document(version, rows, macbinary=False):
    head = struct.pack(">I", version) + bytes(304) + bytes(204)
    data = head + rows
    if macbinary:
        mb = bytearray(128)
        mb[1] = 4
        mb[2:6] = b"seed"
        mb[65:73] = b"PNTGMPNT"
        mb[83:87] = struct.pack(">I", len(data))
        data = bytes(mb) + data
    return data


def seeds():
    white = bytes([0xB9, 0x00]) * 720  # 72 zero bytes a row
    pattern = b"".join(bytes([0x07]) + bytes(range(y % 200, y % 200 + 8)) + bytes([0xC1, 0xAA]) for y in range(720))
    return {
        "white_v0": document(0, white),
        "pattern_v2": document(2, pattern),
        "macbinary": document(0, pattern, macbinary=True),
        "crossing": document(2, bytes([0x80, 0x55, 0x7F]) + bytes(range(128)) * 3),
        "cut": document(0, pattern[:500]),
    }


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
