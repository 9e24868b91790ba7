#!/usr/bin/env python3
"""Writes the seed corpus: small bitmaps of every header kind and code, an icon, a cursor and a
clipboard file, all made here so that no binary is checked in."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def bitmap(w, h, bits, comp, pal, pix, header=40, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)):
    info = struct.pack("<IiiHHIIiiII", header, w, h, 1, bits, comp, len(pix), 2835, 2835, len(pal) // 4, 0)
    if header > 40:
        info += struct.pack("<IIII", *masks) + bytes(header - 56)
    off = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + info + pal + pix


def uncounted(bmp):
    """The bitmap with its colours-used field 0: what follows the header is masks, not a palette."""
    return bmp[:46] + bytes(4) + bmp[50:]


def grey(n):
    return b"".join(bytes([i * 255 // (n - 1)] * 3 + [0]) for i in range(n))


def os2(w, h, pix):
    info = struct.pack("<IhhHH", 12, w, h, 1, 24)
    return b"BM" + struct.pack("<IHHI", 26 + len(pix), 0, 0, 26) + info + pix


def icon(kind, w, h, bits):
    pal = grey(1 << bits) if bits <= 8 else b""
    row = ((w * bits + 31) // 32) * 4
    mask = ((w + 31) // 32) * 4
    data = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, 0, 0) + pal
    data += bytes(range(row)) * h + b"\xaa" * (mask * h)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, bits, len(data), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + data


def clipboard(bmp):
    dib = bmp[14:]
    entry = struct.pack("<HII", 8, len(dib), 93) + bytes(79)
    return struct.pack("<HH", 0xC350, 1) + entry + dib


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "bmp_1bit": bitmap(9, 3, 1, 0, grey(2), bytes([0x5A, 0x80, 0, 0]) * 3),
        "bmp_4bit": bitmap(5, 2, 4, 0, grey(16), bytes([0x01, 0x23, 0x40, 0]) * 2),
        "bmp_8bit_topdown": bitmap(3, -2, 8, 0, grey(4), bytes([0, 1, 2, 0, 3, 2, 1, 0])),
        "bmp_24bit": bitmap(2, 2, 24, 0, b"", bytes(range(6)) + b"\0\0" + bytes(range(6, 12)) + b"\0\0"),
        "bmp_rle8": bitmap(8, 3, 8, 1, grey(8), bytes([4, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 2, 1, 3, 6, 0, 1])),
        "bmp_rle8_overrun": bitmap(8, 2, 8, 1, grey(8), bytes([200, 7, 0, 0, 8, 3, 0, 1])),
        "bmp_rle8_cut": bitmap(8, 3, 8, 1, grey(8), bytes([4, 1, 0, 3, 2])),
        "bmp_rle4": bitmap(8, 2, 4, 2, grey(8), bytes([3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 8, 0x77, 0, 1])),
        "bmp_16bit_fields": bitmap(2, 1, 16, 3, struct.pack("<III", 0xF800, 0x07E0, 0x001F),
                                   bytes([0x1F, 0xF8, 0xE0, 0x07])),
        "bmp_32bit_v4": bitmap(1, 1, 32, 3, b"", bytes([1, 2, 3, 4]), header=108),
        "bmp_16bit_v5_alpha": bitmap(2, 1, 16, 3, b"", bytes([0x1F, 0xF0, 0xE0, 0x0F]), header=124,
                                     masks=(0x0F00, 0x00F0, 0x000F, 0xF000)),
        "bmp_16bit_alpha_fields": uncounted(bitmap(2, 1, 16, 6, struct.pack("<IIII", 0x7C00, 0x03E0, 0x001F, 0x8000),
                                                   bytes([0x1F, 0x80, 0xE0, 0x03]))),
        "bmp_os2": os2(2, 1, bytes(8)),
        "ico_4bit": icon(1, 4, 4, 4),
        "cur_1bit": icon(2, 8, 2, 1),
        "clp_8bit": clipboard(bitmap(3, 2, 8, 0, grey(4), bytes([0, 1, 2, 0, 3, 2, 1, 0]))),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
