#!/usr/bin/env python3
"""Writes the seeds of the ssm_unpack target: a few packed streams and images to round-trip."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def packed(size, tokens):
    return b"\x00" + b"SSM\x00" + bytes(16) + struct.pack("<I", size) + bytes(4) + bytes(tokens)


seeds = {
    # literals 'A' 'B' (table positions 0x41, 0x42), a short copy (length 3, distance 2), the end
    "copy_short.bin": packed(5, [0x41, 0x42, 0xC0, 0x01, 0xFF, 0xFF]),
    # a raw run of three bytes, a long copy (length 4, distance 3), the end
    "raw_and_long.bin": packed(7, [0xF2, 0xC9, 0xFE, 0xFD, 0xE0, 0x00, 0x02, 0xFF, 0xFF]),
    "end_missing.bin": packed(1, [0x01, 0xFF]),
    "round_trip_text.bin": b"\x01" + b"abcabcabcabc hello hello hello \xff\xfe\xfd" * 4,
    "round_trip_zeros.bin": b"\x02" + bytes(300),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
