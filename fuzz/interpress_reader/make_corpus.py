#!/usr/bin/env python3
"""Writes the seed corpus: small Interpress IMG files coded by hand, one for each line type (raw
bits, nibble codes predicted from above, plain, predicted from the left) with 4-, 8- and 12-bit
codes, made here so that the seeds can be written again."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> i) & 1 for i in range(n - 1, -1, -1)]
        return self

    def data(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bit << (7 - k) for k, bit in enumerate(b[i:i + 8])) for i in range(0, len(b), 8))


def img_file(width, height, L, d, first, coded, ident=b"Interpress/Xerox/2.0/ImgFormat/2.00 "):
    f = bytearray(514)
    f[0:36] = ident
    struct.pack_into(">H", f, 474, height)
    struct.pack_into(">H", f, 478, width)
    struct.pack_into(">HH", f, 494, 300, 1)
    struct.pack_into(">HHH", f, 506, 0, d, L)
    f[512] = ord("p")
    f[513] = first
    return bytes(f) + coded


def seeds():
    nibble = Bits()
    for _ in range(3):
        nibble.put(0x6A, 8).put(8, 4).put(0xC0F, 12).put(0x01, 8)
    nibble.put(0x0B, 8).put(0x03, 8).put(0xC0F, 12).put(0x69, 8).put(0x00, 8)
    nibble.put(0xA5C3, 16).put(0x71, 8)
    long_run = Bits().put(0xC10, 12).put(9, 4).put(0x02, 8).put(0xFFF, 12).put(0x71, 8)
    return {
        "img_all_types": img_file(16, 6, 16, 8, 1, nibble.data()),
        "img_long_runs": img_file(300, 2, 300, 5, 2, long_run.data()),
        "img_v1_lower_case": img_file(8, 1, 8, 6, 2, Bits().put(0x6A, 8).put(0x71, 8).data(),
                                      b"interpress/xerox/1.0/imgformat/1.00 "),
    }


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(data)
