#!/usr/bin/env python3
"""Writes the Photo CD seeds of this folder: the first resolution ImageMagick stores (page 3 of a
pack it wrote, behind the road byte 0), and residual areas for the made-up pack of the target (road
byte 1 for page 4, 3 for page 5) and for the decoder alone (road byte 2), coded with the family
generator's table (imaging/formats/pcd/make_pcd.py)."""
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "imaging", "formats", "pcd"))
import make_pcd  # noqa: E402

SECTOR = 2048

with tempfile.TemporaryDirectory() as tmp:
    pack = os.path.join(tmp, "m.pcd")
    subprocess.run(["convert", "-size", "768x512", "plasma:fractal", "PCD:" + pack], check=True)
    with open(pack, "rb") as f:
        data = f.read()
    with open(os.path.join(HERE, "magick_base16"), "wb") as f:
        f.write(b"\0" + data[:0x2000 + 192 * 64 * 3])

rng = np.random.default_rng(7)


def area(rows_a, rows_b, rows_c, sync=True, cut=None):
    """The bytes from sector 388 on: table A, data A, the 16Base offsets, tables B and C, data."""
    out = bytearray(make_pcd.table_block())
    out += bytes(SECTOR - len(out))
    out += make_pcd.stream_bytes(make_pcd.stream_bits(rows_a))
    out += bytes(-len(out) % SECTOR)
    out += bytes(10 * SECTOR - len(out)) if len(out) < 10 * SECTOR else b""
    b = make_pcd.stream_bytes(make_pcd.stream_bits(rows_b))
    c = make_pcd.stream_bytes(make_pcd.stream_bits(rows_c, first_header=0x8000 if sync else 0x4000))
    u = 14
    v = u + (len(b) + SECTOR - 1) // SECTOR
    offsets = bytearray(2 * SECTOR)
    offsets[0:4] = u.to_bytes(2, "big") + v.to_bytes(2, "big")
    out = out[:10 * SECTOR] + offsets + make_pcd.table_block() * 3
    out += bytes(14 * SECTOR - len(out))
    out += b + bytes(-len(b) % SECTOR) + c
    return bytes(out[:cut] if cut else out)


def rows(n, width, spread):
    return [rng.integers(-spread, spread + 1, width) for _ in range(n)]


seeds = {
    "residuals": area(rows(8, 1536, 3), rows(8, 3072, 3), rows(8, 3072, 2)),
    "residuals_wide": area(rows(4, 1536, 127), rows(4, 3072, 127), rows(4, 3072, 127)),
    "residuals_no_sync": area(rows(4, 1536, 2), rows(4, 3072, 2), rows(4, 3072, 2), sync=False),
    "residuals_cut": area(rows(4, 1536, 2), rows(4, 3072, 2), rows(4, 3072, 2), cut=3 * SECTOR),
}
# Road byte 2: the decoder alone, on a table block and a stream of residuals with markers.
alone = make_pcd.table_block() + make_pcd.stream_bytes(make_pcd.stream_bits(rows(6, 700, 127), first_header=0x8000))
with open(os.path.join(HERE, "decoder_alone"), "wb") as f:
    f.write(b"\2" + alone)
# Road byte 1: page 4 of the made-up pack; 3: page 5.
for name, body in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\1" + body)
    if name != "residuals_cut":
        with open(os.path.join(HERE, name + "_16base"), "wb") as f:
            f.write(b"\3" + body)
