#!/usr/bin/env python3
"""Writes Photo CD packs with 4Base (and 16Base) residuals from a netpbm picture, and the pixels a
reader must give for a page, for the tests, the fuzz seeds and the benchmark.

    make_pcd.py [--16base] [--expect FOLDER] SOURCE.pnm OUT.pcd
    make_pcd.py --decode PAGE PACK.pcd      (page 1 to 3 of any pack as PPM on standard output)

The picture is scaled to 3072 x 2048 and taken to PhotoYCC; the stored resolutions (Base, Base/4,
Base/16) are its block means. 4Base luminance residuals correct the enlarged Base image towards
the picture at 1536 x 1024; with --16base the 16Base luminance and chrominance residuals correct
the enlarged 4Base image towards it at full size. Residuals are Huffman coded with one table for
every stream:

    0          00               +1, -1     010, 011
    -126..127  10 + the value's 8 bits     -127       1100000000000 (13 bits)

No code starts with 11 except -127's, so sixteen one bits are always a row marker (FF FF FE and a
16-bit header), which starts every row of every stream; the chrominance stream's first header is
0x8000. --expect writes the RGB pixels of every page into FOLDER/page<N>.ppm (the stored ones, or
the enlargement plus residuals), computed here independently of the reader. --decode converts a stored resolution of a pack that
another program wrote the same way.
"""
import argparse
import os
import subprocess
import sys

import numpy as np

SECTOR = 2048


def ycc(rgb):
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    y = (0.299 * r + 0.587 * g + 0.114 * b) / 1.3584
    c1 = (b - 1.3584 * y) / 2.2180 + 156
    c2 = (r - 1.3584 * y) / 1.8215 + 137
    return [np.clip(np.rint(v), 0, 255).astype(np.int32) for v in (y, c1, c2)]


def shrink(p, f):
    h, w = p.shape
    return np.rint(p.reshape(h // f, f, w // f, f).mean(axis=(1, 3))).astype(np.int32)


def to_rgb(y, c1, c2):
    """y of w samples a row, c1 and c2 of w / 2 and half the rows: each chrominance sample belongs
    to a block of 2 x 2 pixels."""
    c1 = np.repeat(np.repeat(c1, 2, axis=1), 2, axis=0)
    c2 = np.repeat(np.repeat(c2, 2, axis=1), 2, axis=0)
    ly = 2048 + 5564 * y
    red = (ly + (-1022138 + 7461 * c2)) >> 12
    green = (ly + (274934 - 1762 * c1) + (520268 - 3798 * c2)) >> 12
    blue = (ly + (-1417185 + 9085 * c1)) >> 12
    return np.clip(np.stack([red, green, blue], axis=-1), 0, 255).astype(np.uint8)


def up(x):
    """Doubles the last axis: samples, rounded means of neighbours, the last sample twice."""
    out = np.empty(x.shape[:-1] + (2 * x.shape[-1],), np.int32)
    out[..., 0::2] = x
    out[..., 1:-1:2] = (x[..., :-1] + x[..., 1:] + 1) >> 1
    out[..., -1] = x[..., -1]
    return out


def quad(x):
    n = x.shape[-1]
    out = np.empty(x.shape[:-1] + (4 * n,), np.int32)
    d = np.diff(x, axis=-1)
    for j in range(4):
        out[..., j:4 * (n - 1):4] = x[..., :-1] + np.trunc((d * j + 2) / 4).astype(np.int32)
    out[..., 4 * (n - 1):] = x[..., -1:]
    return out


def avg(a, b):
    return (a + b + 1) >> 1


def enlarged(p):
    """Doubles rows and samples: the doubled rows, each followed by the mean of it and the next
    (the last row twice). The 4Base luminance and chrominance from Base, and the 16Base luminance
    from the corrected 4Base rows, before residuals."""
    p = up(p)
    out = np.empty((2 * p.shape[0], p.shape[1]), np.int32)
    out[0::2] = p
    out[1:-1:2] = avg(p[:-1], p[1:])
    out[-1] = p[-1]
    return out


def chroma_16base(c):
    """Chrominance of 16Base before residuals: 1024 rows of 1536 from 256 Base rows of 384."""
    q = quad(c)
    out = np.empty((4 * q.shape[0], q.shape[1]), np.int32)
    out[0::4] = q
    for j in (1, 2, 3):
        out[j:-4:4] = q[:-1] + np.trunc(((q[1:] - q[:-1]) * j + 2) / 4).astype(np.int32)
        out[-4 + j] = q[-1]
    return out


def residuals(target, predicted):
    r = np.clip(target - predicted, -127, 127)
    return r, np.clip(predicted + r, 0, 255)


CODE_BITS = {0: "00", 1: "010", -1: "011", -127: "1100000000000"}


def code_of(v):
    return CODE_BITS.get(v, "10" + format(v & 0xFF, "08b"))


TABLE = [(v, code_of(v)) for v in range(-127, 128)]


def table_block():
    out = bytearray([len(TABLE) - 1])
    for v, bits in TABLE:
        out += bytes([len(bits) - 1]) + (int(bits, 2) << (16 - len(bits))).to_bytes(2, "big") + bytes([v & 0xFF])
    return bytes(out)


LENGTHS = np.array([len(code_of(v)) for v in range(-128, 128)], np.int64)
CODES = np.array([int(code_of(v), 2) for v in range(-128, 128)], np.int64)


def marker(header):
    return np.unpackbits(np.frombuffer(b"\xff\xff\xfe" + header.to_bytes(2, "big"), np.uint8)).astype(np.uint8)


def stream_bits(rows, first_header=None):
    """The bits of rows of residuals (each row one array), a marker before each row."""
    parts = []
    for i, row in enumerate(rows):
        header = first_header if (i == 0 and first_header is not None) else (i & 0x1FFF) << 1
        parts.append(marker(header))
        idx = row.astype(np.int64) + 128
        lengths, codes = LENGTHS[idx], CODES[idx]
        j = np.arange(16)
        bits = (codes[:, None] >> np.maximum(lengths[:, None] - 1 - j, 0)) & 1
        parts.append(bits[j < lengths[:, None]].astype(np.uint8))
    return np.concatenate(parts)


def stream_bytes(bits):
    return np.packbits(bits).tobytes()


def stored(y, c1, c2):
    """Rows of a stored resolution: per pair two luminance rows, then a row of each chrominance."""
    out = bytearray()
    for k in range(y.shape[0] // 2):
        out += y[2 * k:2 * k + 2].astype(np.uint8).tobytes() + c1[k].astype(np.uint8).tobytes()
        out += c2[k].astype(np.uint8).tobytes()
    return bytes(out)


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def decode(page, path):
    offset, w, h = {1: (0x30000, 768, 512), 2: (0xB800, 384, 256), 3: (0x2000, 192, 128)}[page]
    with open(path, "rb") as f:
        data = f.read()
    pairs = np.frombuffer(data[offset:offset + 3 * w * h // 2], np.uint8).reshape(h // 2, 3 * w).astype(np.int32)
    y = np.empty((h, w), np.int32)
    y[0::2], y[1::2] = pairs[:, :w], pairs[:, w:2 * w]
    rgb = to_rgb(y, pairs[:, 2 * w:2 * w + w // 2], pairs[:, 2 * w + w // 2:])
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + rgb.tobytes())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--decode":
        return decode(int(sys.argv[2]), sys.argv[3])
    p = argparse.ArgumentParser()
    p.add_argument("--16base", dest="base16", action="store_true")
    p.add_argument("--expect", metavar="FOLDER")
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args()
    ppm = subprocess.run(["/usr/bin/convert", a.source, "-resize", "3072x2048!", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    pixels = np.frombuffer(ppm[-3072 * 2048 * 3:], np.uint8).reshape(2048, 3072, 3)
    y, c1, c2 = ycc(pixels)
    c1, c2 = shrink(c1, 2), shrink(c2, 2)  # 1536 x 1024: 16Base chrominance
    base = [shrink(y, 4), shrink(c1, 4), shrink(c2, 4)]
    base4 = [shrink(y, 8), shrink(c1, 8), shrink(c2, 8)]
    base16 = [shrink(y, 16), shrink(c1, 16), shrink(c2, 16)]

    # 4Base luminance: the enlarged Base towards the picture at 1536 x 1024.
    r4, y4 = residuals(shrink(y, 2), enlarged(base[0]))
    data_a = stream_bytes(stream_bits(list(r4)))
    pack = bytearray(389 * SECTOR)
    pack[0x2000:0x2000 + 192 * 64 * 3] = stored(*base16)
    pack[0xB800:0xB800 + 384 * 128 * 3] = stored(*base4)
    pack[0x30000:0x30000 + 768 * 256 * 3] = stored(*base)
    table = table_block()
    pack[388 * SECTOR:388 * SECTOR + len(table)] = table
    pack += data_a
    pack += bytes(sectors(len(pack)) * SECTOR - len(pack))
    s4 = len(pack) // SECTOR
    expected = {2: to_rgb(base4[0], base4[1], base4[2]), 3: to_rgb(base16[0], base16[1], base16[2]),
                1: to_rgb(base[0], base[1], base[2]), 4: to_rgb(y4, enlarged(base[1]), enlarged(base[2]))}
    s16 = 0
    if a.base16:
        # 16Base luminance from the corrected 4Base rows, doubled; chrominance quadrupled.
        r16, y16 = residuals(y, enlarged(y4))
        pc1, pc2 = chroma_16base(base[1]), chroma_16base(base[2])
        rc1, c1_16 = residuals(c1, pc1)
        rc2, c2_16 = residuals(c2, pc2)
        data_b = stream_bytes(stream_bits(list(r16)))
        chroma_rows = []
        for k in range(256):
            for j in range(4):
                chroma_rows.append(np.concatenate([rc1[4 * k + j], rc2[4 * k + j]]))
        data_c = stream_bytes(stream_bits(chroma_rows, first_header=0x8000))
        u = 14
        v = u + sectors(len(data_b))
        block = bytearray(14 * SECTOR)
        block[10 * SECTOR:10 * SECTOR + 4] = u.to_bytes(2, "big") + v.to_bytes(2, "big")
        tables = table_block() * 3
        block[12 * SECTOR:12 * SECTOR + len(tables)] = tables
        pack += block + data_b + bytes(sectors(len(data_b)) * SECTOR - len(data_b)) + data_c
        pack += bytes(sectors(len(pack)) * SECTOR - len(pack))
        s16 = len(pack) // SECTOR
        expected[5] = to_rgb(y16, c1_16, c2_16)
    attributes = [0, 0, 0, s4 >> 8, s4 & 0xFF, s16 >> 8, s16 & 0xFF, 0, 0, 1]
    for i, b in enumerate(attributes):
        pack[64 + 4 * i] = b
    pack[2048:2055] = b"PCD_IPI"
    pack[2213:2213 + 7] = b"fixture"
    with open(a.out, "wb") as f:
        f.write(pack)
    for page, rgb in expected.items() if a.expect else ():
        with open(os.path.join(a.expect, "page%d.ppm" % page), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes())


if __name__ == "__main__":
    sys.exit(main())
