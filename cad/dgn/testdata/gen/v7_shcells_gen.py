#!/usr/bin/python3
"""Writes V7 designs with shared cells into OUTDIR (built on make_v7.py's helpers).

The designs (units and global origin those of make_v7.py: 10000 units of resolution a master unit):
- shcells2d.dgn (2D): an instance of BOLTM8 stored before its definition; the definitions BOLTM8
  (name bytes "BOLT" and a zero, the name extension "M8": two lines and an arc) and "TAG   " (a
  name padded with blanks: a shape and a text); instances of BOLTM8 scaled by 2, turned a quarter
  turn, and one moved by a vertex linkage's fractions; an instance of "TAG   " overriding colour
  and weight, with an association id linkage; an instance whose origin is an association point
  standing for the origin of that instance.
- shcells3d.dgn (3D): BOX3 (a line) and an instance turned a quarter about x.
- hostile designs: shcells_past_end.dgn, a definition whose component words run past the end of
  the file after an instance naming no definition; shcells_short.dgn, a definition cut inside its
  transformation (dropped with its component) and an instance whose name extension runs to the
  element's end without its zero byte; shcells_lost_target.dgn, an instance whose origin is an
  association point to an element the design does not hold.

usage: v7_shcells_gen.py OUTDIR [--many]
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, vax, word  # noqa: E402

ASSOCIATION_ID = 4711


def int32(v):
    return struct.pack("<i", int(round(v)))


def points32(p):
    """Three int32 values, also in 2D designs."""
    return b"".join(int32(v) for v in (list(p) + [0, 0, 0])[:3])


def names(name, extension=b""):
    """Six name bytes (zero padded), the extension and its zero byte."""
    return name.ljust(6, b"\0")[:6] + extension + b"\0"


def transformation(d, m):
    """3D: nine D-floats row by row; 2D: [0][0], [0][1], [1][0], [1][1] and 40 bytes skipped."""
    if d.three_d:
        return b"".join(vax(m[r][c]) for r in range(3) for c in range(3))
    return vax(m[0][0]) + vax(m[0][1]) + vax(m[1][0]) + vax(m[1][1]) + bytes(40)


def levels(*numbers):
    bits = 0
    for n in numbers:
        bits |= 1 << (n - 1)
    return struct.pack("<Q", bits)


def definition(d, name, extension, origin, parts, low, high, level=1, cut=None):
    """A shared cell definition (type 34) and its components; `cut` keeps that many body bytes."""
    body = word(0) + long_(0) + word(0x0001) + levels(1, 3)
    body += points32(low) + points32(high) + transformation(d, identity(3 if d.three_d else 2))
    body += points32(origin) + int32(0) + names(name, extension)
    if cut is not None:
        body = body[:cut]
    head = bytearray(d.element(34, level, body, [low, high]))
    head[36:38] = word((len(head) - 38 + sum(len(p) for p in parts)) // 2)
    return bytes(head) + b"".join(parts)


def instance(d, name, extension, origin, m, extent, flags=0, links=b"", colour=1, level=1, terminated=True,
             origin_bytes=None):
    """A shared cell instance (type 35): flags, class word, levels, range as six longs, the
    transformation, the origin as three int32 values."""
    low, high = extent
    body = word(flags) + long_(0) + word(0x0001) + levels(1)
    body += b"".join(long_(round(v)) for p in (low, high) for v in (list(p) + [0, 0, 0])[:3])
    body += transformation(d, m) + (origin_bytes or points32(origin)) + int32(0)
    body += names(name, extension) if terminated else name.ljust(6, b"\0")[:6] + extension
    return d.element(35, level, body, [low, high], links=links, colour=colour)


def identity(n):
    return [[1.0 if r == c else 0.0 for c in range(n)] for r in range(n)]


def user_linkage(user_id, body):
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(user_id) + body + bytes(2 * (total - words))


def association_link(number):
    return user_linkage(32047, struct.pack("<I", number))


def vertex_link(fraction):
    """The vertex linkage (20905) counting one vertex: two 16-bit fractions of 32767."""
    return user_linkage(20905, word(2) + word(0) + word(fraction[0]) + word(fraction[1]))


def bolt(d):
    """BOLTM8 about its origin: two lines and an arc of radius 300 (units of resolution)."""
    return definition(d, b"BOLT", b"M8", (0, 0, 0), [
        d.line((0, 0), (1000, 0), complex_=True),
        d.line((0, 0), (0, 500), complex_=True),
        d.arc((1000, 0), 300, 300, 0, start=0, sweep=180, complex_=True),
    ], (0, 0, 0), (1300, 500, 0))


def tag(d):
    return definition(d, b"TAG   ", b"", (0, 0, 0), [
        d.vertices(6, [(0, 0), (2000, 0), (2000, 800), (0, 800), (0, 0)], complex_=True),
        d.text((100, 100), b"T1", 500, complex_=True),
    ], (0, 0, 0), (2000, 800, 0))


def shcells2d():
    d = Design(False)
    quarter = [[0.0, -1.0], [1.0, 0.0]]
    d.add(instance(d, b"BOLT", b"M8", (10000, 60000), identity(2), ((10000, 59700), (11300, 60500))))
    d.add(bolt(d))
    d.add(tag(d))
    d.add(instance(d, b"BOLT", b"M8", (20000, 20000), [[2.0, 0.0], [0.0, 2.0]], ((20000, 19400), (22600, 21000))))
    d.add(instance(d, b"BOLT", b"M8", (50000, 20000), quarter, ((49500, 20000), (50000, 21300))))
    d.add(instance(d, b"TAG   ", b"", (30000, 40000), identity(2), ((30000, 40000), (32000, 40800)),
                   flags=0x08 | 0x10, links=association_link(ASSOCIATION_ID), colour=3))
    d.add(instance(d, b"BOLT", b"M8", (70000, 20000), identity(2), ((70000, 19700), (71300, 20500)),
                   links=vertex_link((16384, -16384))))
    # Its origin an association point (flag bit 6) of kind 7: the origin of the TAG instance.
    d.add(instance(d, b"BOLT", b"M8", (0, 0), identity(2), ((30000, 40000), (31300, 40500)), flags=0x40,
                   origin_bytes=struct.pack("<I", ASSOCIATION_ID) + bytes(7) + bytes([7])))
    return d.bytes()


def shcells3d():
    d = Design(True)
    about_x = [[1.0, 0.0, 0.0], [0.0, 0.0, -1.0], [0.0, 1.0, 0.0]]
    d.add(definition(d, b"BOX3", b"", (0, 0, 0), [d.line((0, 0, 0), (0, 1000, 0), complex_=True)],
                     (0, 0, 0), (0, 1000, 0)))
    d.add(instance(d, b"BOX3", b"", (5000, 6000, 7000), about_x, ((5000, 6000, 7000), (5000, 6000, 8000))))
    return d.bytes()


def hostile():
    """(name, bytes) of the damaged designs."""
    out = []
    past = Design(False)
    past.add(instance(past, b"NOSUCH", b"", (0, 0), identity(2), ((0, 0), (100, 100))))
    past.add(past.line((0, 0), (5000, 5000)))
    head = bytearray(definition(past, b"LOST", b"", (0, 0, 0), [past.line((0, 0), (100, 0), complex_=True)],
                                (0, 0, 0), (100, 0, 0)))
    head[36:38] = word(60000)
    past.add(bytes(head))
    # No end-of-design word: the file ends inside what the definition claims.
    out.append(("shcells_past_end.dgn", bytes(past.out)))
    short = Design(False)
    short.add(definition(short, b"CUT", b"", (0, 0, 0), [short.line((0, 0), (100, 0), complex_=True)],
                         (0, 0, 0), (100, 0, 0), cut=40))
    short.add(instance(short, b"BOLT", b"M8XXXX", (0, 0), identity(2), ((0, 0), (100, 100)), terminated=False))
    short.add(short.line((0, 0), (5000, 5000)))
    out.append(("shcells_short.dgn", short.bytes()))
    lost = Design(False)
    lost.add(bolt(lost))
    lost.add(instance(lost, b"BOLT", b"M8", (0, 0), identity(2), ((0, 0), (1300, 500)), flags=0x40,
                      origin_bytes=struct.pack("<I", 999) + bytes(7) + bytes([7])))
    out.append(("shcells_lost_target.dgn", lost.bytes()))
    return out


def many(count=15000):
    """Instances placed at the origin of one target that comes after them all."""
    d = Design(False)
    d.add(bolt(d))
    for _ in range(count):
        d.add(instance(d, b"BOLT", b"M8", (0, 0), identity(2), ((30000, 40000), (31300, 40500)), flags=0x40,
                       origin_bytes=struct.pack("<I", ASSOCIATION_ID) + bytes(7) + bytes([7])))
    d.add(instance(d, b"BOLT", b"M8", (30000, 40000), identity(2), ((30000, 39700), (31300, 40500)),
                   links=association_link(ASSOCIATION_ID)))
    return d.bytes()


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--many"):
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    # The large design only when asked for: the other tests do without its time.
    designs = [("shcells_many.dgn", many())] if len(argv) == 3 else \
        [("shcells2d.dgn", shcells2d()), ("shcells3d.dgn", shcells3d())] + hostile()
    for name, data in designs:
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
