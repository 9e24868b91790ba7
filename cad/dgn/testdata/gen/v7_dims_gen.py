#!/usr/bin/python3
"""Writes V7 designs with dimensions (type 33) into OUTDIR (built on make_v7.py's helpers).

Every dimension body is put together byte by byte here: the fixed part (scale factor, kind, counts,
alternate symbology, text values and codes, format codes, display flags, nine geometry values,
flags A and B, association id, rotation), 20-byte points, option blocks and the text area.

The designs:
- dims.dgn (2D): a line (association id 101) and an arc (102) the dimensions associate with, and
  dimensions of the kinds size arrow (tolerance, terminators, prefix and suffix characters, texts,
  point 0 on the line), stacked location (units block in FT/IN, turned 30 degrees, three points),
  angle size (point 1 on the arc), radius, diameter (diameter symbol, prefix symbol and cell),
  ordinate, label line and note (texts), and one of kind 10, which has no class.
- dims3d.dgn (3D): a size arrow turned 90 degrees about z by its quaternion, points with z.
- dims_hostile.dgn (2D): a dimension claiming 255 points of which the element holds 2, one whose
  second option block runs past the element, one with a point of mode 3, one whose texts lie past
  its end, one with an option block of length 0; then a sound size arrow and a line.
- dims_fractions.dgn (2D): a dimension with a vertex fraction linkage for its two points (the
  second of mode 2, relative), and one whose linkage holds fewer entries than its points.

usage: v7_dims_gen.py OUTDIR
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, rad50_long, vax, vertex_link, word  # noqa: E402

ROT = 2147483647


def native(v):
    return struct.pack("<i", int(v))


def assoc_link(ident):
    """The association id linkage (user id 32047): four words."""
    return bytes([3, 0x10]) + word(32047) + native(ident)


def plain(x, y, z=0, offset=0, text_offset=0xFFFF, flags=0x0080):
    """A point entry: the three coordinates as native longs, its offset, text offset and flags."""
    return native(x) + native(y) + native(z) + native(offset) + word(text_offset) + word(flags)


def linear(target, vertex, numerator, divisor, offset=0, text_offset=0xFFFF, flags=0x0081):
    """A point of mode 1 on a linear element: target id, vertex, fraction, kind 1 in byte 11."""
    rec = native(target) + word(vertex) + word(numerator) + word(divisor) + bytes([0, 1])
    return rec + native(offset) + word(text_offset) + word(flags)


def on_arc(target, degrees, offset=0, text_offset=0xFFFF, flags=0x0081):
    """A point of mode 1 on an arc: target id, angle in 1/360000 degree, arc kind 0, kind 3."""
    rec = native(target) + native(round(degrees * 360000)) + bytes([0, 0, 0, 3])
    return rec + native(offset) + word(text_offset) + word(flags)


def block(kind, contents, length=None):
    """An option block: its length in words (the two header bytes included), its type, contents."""
    if len(contents) % 2:
        contents += b"\0"
    m = (2 + len(contents)) // 2 if length is None else length
    return bytes([m, kind]) + contents


def tolerance(values, b0, b1, b2):
    return block(1, word(0) + b"".join(native(v) for v in values) + bytes([b0, 0, b1, b2]))


def terminators(entries):
    """Four (kind, payload) entries: kind 2 takes a cell name, the others four symbol bytes."""
    kinds = 0
    data = b""
    for k, (kind, payload) in enumerate(entries):
        kinds |= (kind & 7) << (3 * k)
        data += rad50_long(payload) if kind == 2 else bytes(payload)
    return block(2, word(kinds) + data)


def units(sub_per_master, uor_per_sub, master, sub):
    return block(9, long_(sub_per_master) + long_(uor_per_sub) + word(0) + master.encode().ljust(2, b"\0")[:2] +
                 sub.encode().ljust(2, b"\0")[:2])


def terminator_symbology(value):
    return block(11, word(0) + long_(value ^ 0x80000000))


def dimension(d, kind, points, blocks=(), texts=b"", count=None, nblocks=None, level=3, colour=2, scale=1.0,
              alt=0, second_unit=b"in", text_values=(3000, 2000), text_codes=(1, 4), text_byte=0, fmt=(136, 131),
              display=0x00E1, geometry=(500, 300, 200, 100, 400, 1500, 750, 3000, 800), flags_a=0xA0200000,
              flags_b=0x02490000, assoc=0, rotation=(ROT, 0, 0, ROT), box=None, links=b""):
    """A dimension element: the body byte by byte as the layout gives it."""
    body = vax(scale) + word(0) + bytes([4, kind, 1, len(points) if count is None else count])
    body += word(len(blocks) if nblocks is None else nblocks) + word(alt) + second_unit.ljust(2, b"\0")[:2]
    body += native(text_values[0]) + native(text_values[1]) + bytes([text_codes[0], text_codes[1], text_byte, 0])
    body += bytes([fmt[1], fmt[0]]) + word(display)
    body += b"".join(native(g) for g in geometry)
    body += long_(flags_a ^ 0x80000000) + long_(flags_b ^ 0x80000000) + long_(assoc)
    body += b"".join(native(r) for r in rotation)
    body += b"".join(points) + b"".join(blocks) + texts
    return d.element(33, level, body, box or [(0, 0), (1, 1)], links=links, colour=colour)


def rot2d(degrees):
    a = math.radians(degrees)
    return (round(math.cos(a) * ROT), round(-math.sin(a) * ROT), round(math.sin(a) * ROT), round(math.cos(a) * ROT))


def sound():
    d = Design(False)
    d.add(d.element(3, 1, d.coords((10000, 10000)) + d.coords((50000, 10000)), [(10000, 10000), (50000, 10000)],
                    links=assoc_link(101)))
    # The arc as make_v7 writes it, with its association id linkage.
    arc = long_(0) + long_(90 * 360000) + vax(10000) + vax(10000) + d.rotation(0) + d.doubles((80000, 20000))
    d.add(d.element(16, 1, arc, [(70000, 10000), (90000, 30000)], links=assoc_link(102)))

    # 1: size arrow from the line's start (associated) to (50000, 10000), texts 1 and 3 on point 1.
    texts = b"40.00\0+0.1\0"
    d.add(dimension(d, 1, [linear(101, 0, 0, 1, offset=5000), plain(50000, 10000, offset=5000, text_offset=0,
                                                                     flags=0x0080 | 0x0100 | 0x0400)],
                    blocks=[tolerance((100, 50, 1200, 900, 300, 250), 7, 8, 9),
                            terminators([(1, (3, 65, 0, 0)), (1, (3, 66, 0, 0)), (2, "ARROW"), (0, (0, 0, 0, 0))]),
                            block(8, word(0) + b"<>()")],
                    texts=texts, assoc=201, box=[(10000, 10000), (50000, 15000)]))
    # 2: stacked location, three points, turned 30 degrees, its own units and secondary units
    # (A bit 22), units shown with labels (A bit 27), the text justified by B bit 8.
    d.add(dimension(d, 4, [plain(10000, 30000, offset=3000), plain(20000, 30000, offset=3000),
                           plain(35000, 30000, offset=3000)],
                    blocks=[units(12, 1000, "FT", "IN"), terminator_symbology(0x00070000 | (5 << 8) | (2 << 3) | 3)],
                    rotation=rot2d(30), flags_a=0xA0200000 | (1 << 27) | (1 << 22), flags_b=0x02490000 | (1 << 8),
                    display=0x00E1 | (3 << 12), box=[(10000, 25000), (35000, 40000)]))
    # 3: angle size about the arc's centre, point 1 on the arc at 45 degrees.
    d.add(dimension(d, 5, [plain(80000, 20000), on_arc(102, 45), plain(80000, 30000)],
                    blocks=[block(10, word(7) + word(8), length=3)], box=[(80000, 20000), (90000, 30000)]))
    # 4: radius of the arc, 5: diameter with its symbols and a prefix cell.
    d.add(dimension(d, 11, [plain(80000, 20000), plain(90000, 20000)], box=[(80000, 20000), (90000, 20000)]))
    d.add(dimension(d, 12, [plain(70000, 20000), plain(90000, 20000)],
                    blocks=[block(7, bytes([3, 0x23])), block(3, bytes([3, 0x40])),
                            block(5, word(0) + rad50_long("DIAM"))],
                    box=[(70000, 20000), (90000, 20000)]))
    # 6: ordinate from (10000, 50000) with two more stations.
    d.add(dimension(d, 16, [plain(10000, 50000), plain(20000, 50000), plain(40000, 50000)],
                    box=[(10000, 50000), (40000, 50000)]))
    # 7: label line and 8: note, each with a text.
    d.add(dimension(d, 52, [plain(10000, 70000, text_offset=0, flags=0x0180), plain(30000, 70000)],
                    texts=b"LABEL\0", box=[(10000, 70000), (30000, 70000)]))
    d.add(dimension(d, 53, [plain(50000, 70000), plain(60000, 75000, text_offset=0, flags=0x0180)],
                    texts=b"NOTE A\0", box=[(50000, 70000), (60000, 75000)]))
    # 9: kind 10 has no class.
    d.add(dimension(d, 10, [plain(0, 0), plain(1000, 0)]))
    return d.bytes()


def sound3d():
    d = Design(True)
    q = (round(math.cos(math.pi / 4) * ROT), 0, 0, round(math.sin(math.pi / 4) * ROT))
    d.add(dimension(d, 1, [plain(10000, 10000, 500, offset=2000), plain(10000, 30000, 500, offset=2000)],
                    rotation=q, box=[(10000, 10000, 500), (10000, 30000, 500)]))
    return d.bytes()


def hostile():
    d = Design(False)
    # 255 points claimed, two held.
    d.add(dimension(d, 1, [plain(0, 0), plain(1000, 0)], count=255))
    # Three blocks claimed; the second says 40 words, past the element's end.
    d.add(dimension(d, 1, [plain(0, 0), plain(1000, 0)],
                    blocks=[block(3, bytes([1, 2])), bytes([40, 1]) + b"\0" * 6], nblocks=3))
    # A point of mode 3.
    d.add(dimension(d, 1, [plain(0, 0), plain(1000, 0, flags=0x0083)]))
    # Texts at an offset past the element's end.
    d.add(dimension(d, 1, [plain(0, 0), plain(1000, 0, text_offset=400, flags=0x0180)], texts=b"LOST\0"))
    # An option block of length 0 (the blocks end there).
    d.add(dimension(d, 1, [plain(0, 0), plain(1000, 0)], blocks=[bytes([0, 1, 0, 0])]))
    # A sound size arrow and a line after them.
    d.add(dimension(d, 1, [plain(0, 5000), plain(20000, 5000)], box=[(0, 5000), (20000, 5000)]))
    d.add(d.line((0, 0), (20000, 0)))
    return d.bytes()


def fractions():
    """Vertex fraction linkages: two entries for two points (the second relative, mode 2), and one
    entry for two points (too short: its fractions are left out)."""
    d = Design(False)
    d.add(dimension(d, 1, [plain(1000, 2000), plain(500, 0, flags=0x0082)],
                    links=vertex_link([(16384, -8192), (32767, 0)], 2)))
    d.add(dimension(d, 1, [plain(1000, 2000), plain(3000, 2000)], links=vertex_link([(16384, 16384)], 2)))
    return d.bytes()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, data in (("dims.dgn", sound()), ("dims3d.dgn", sound3d()), ("dims_hostile.dgn", hostile()),
                       ("dims_fractions.dgn", fractions())):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
