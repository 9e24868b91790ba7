#!/usr/bin/python3
"""Writes V7 designs of the kinds `ogr2ogr -f DGN` cannot write into OUTDIR.

Standard library only, sharing no code with the C++ reader: every element is put together word by
word here. The designs: cells (Radix-50 names, 2D and 3D matrices), a cell library (type 1 headers,
each a cell of its own), complex chains and shapes, arcs with signed sweeps and ellipses, point
strings, text nodes, texts in each encoding with enter-data fields, and damaged designs (negative and
overstated counts, a chain claiming 65535 components, cells nested past 64, a text whose byte count
runs past its element).

usage: make_v7.py OUTDIR
"""

import math
import os
import struct
import sys

# The designs' units: 10 sub units of 1000 units of resolution a master unit, and a global origin
# of (-5000, 3000, 250) units of resolution.
SUB_PER_MASTER = 10
UOR_PER_SUB = 1000
UOR_PER_MASTER = SUB_PER_MASTER * UOR_PER_SUB
ORIGIN = (-5000.0, 3000.0, 250.0)


def word(w):
    return struct.pack("<H", w & 0xFFFF)


def long_(v):
    """A signed 32-bit value, high word first."""
    v = int(v) & 0xFFFFFFFF
    return word(v >> 16) + word(v)


def vax(value):
    """A VAX D-float: sign, 8-bit exponent (bias 128), 55-bit fraction with a hidden bit."""
    if value == 0:
        return bytes(8)
    negative = value < 0
    f, e = math.frexp(abs(value))  # abs(value) = f * 2**e, 0.5 <= f < 1
    e += 128
    if not 0 < e < 256:
        raise ValueError("out of the D-float range")
    m = int(round(f * (1 << 56)))
    if m >> 56:  # rounded up to the next power of two
        m >>= 1
        e += 1
    b = [0] * 8
    b[1] = (0x80 if negative else 0) | (e >> 1)
    b[0] = ((e & 1) << 7) | ((m >> 48) & 0x7F)
    b[3], b[2] = (m >> 40) & 0xFF, (m >> 32) & 0xFF
    b[5], b[4] = (m >> 24) & 0xFF, (m >> 16) & 0xFF
    b[7], b[6] = (m >> 8) & 0xFF, m & 0xFF
    return bytes(b)


RAD50 = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789"


def rad50(text):
    """Three characters a word."""
    text = text.upper().ljust(3)[:3]
    codes = [RAD50.index(c) if c in RAD50 else 0 for c in text]
    return (codes[0] * 40 + codes[1]) * 40 + codes[2]


def rad50_long(text):
    text = text.ljust(6)
    return word(rad50(text[:3])) + word(rad50(text[3:6]))


class Design:
    """The elements of one design and its dimension."""

    def __init__(self, three_d=False):
        self.three_d = three_d
        self.out = bytearray(self.settings())

    def settings(self):
        rest = bytearray(1532)  # bytes 4 on of the 1536-byte settings element
        rest[1108:1116] = long_(SUB_PER_MASTER) + long_(UOR_PER_SUB)
        rest[1116:1120] = b"mmcm"  # the master and sub unit names, two bytes each
        for i, v in enumerate(ORIGIN):
            rest[1236 + 8 * i:1244 + 8 * i] = vax(v)
        rest[1210] = 0x40 if self.three_d else 0  # byte 1214: the dimension bit other readers go by
        return word(0x09C8 if self.three_d else 0x0908) + word(len(rest) // 2) + bytes(rest)

    def coords(self, p):
        n = 3 if self.three_d else 2
        return b"".join(long_(round(v)) for v in (list(p) + [0, 0, 0])[:n])

    def doubles(self, p):
        n = 3 if self.three_d else 2
        return b"".join(vax(v) for v in (list(p) + [0, 0, 0])[:n])

    def rotation(self, degrees):
        if not self.three_d:
            return long_(round(degrees * 360000))
        # About z: w = cos(a/2), z = sin(a/2); written as the file holds them (w, x, y, z).
        a = math.radians(degrees) / 2
        return b"".join(long_(round(v * 2147483647)) for v in (math.cos(a), 0, 0, math.sin(a)))

    def element(self, kind, level, body, points, links=b"", complex_=False, colour=1, deleted=False):
        """A displayable element; its range from `points` (units of resolution)."""
        if len(body) % 2:
            body += b"\0"
        xs = [p[0] for p in points] or [0]
        ys = [p[1] for p in points] or [0]
        zs = [(p[2] if len(p) > 2 else 0) for p in points] or [0]
        if not self.three_d:
            zs = [0]
        lo = (min(xs), min(ys), min(zs))
        hi = (max(xs), max(ys), max(zs))
        rng = b"".join(long_((int(math.floor(v)) & 0xFFFFFFFF) ^ 0x80000000) for v in lo)
        rng += b"".join(long_((int(math.ceil(v)) & 0xFFFFFFFF) ^ 0x80000000) for v in hi)
        index = (4 + len(body)) // 2 if links else 0  # words after the index word up to the linkages
        props = 0x0800 if links else 0
        head = word((kind << 8) | level | (0x80 if complex_ else 0) | (0x8000 if deleted else 0))
        rest = rng + word(0) + word(index) + word(props) + word(colour << 8) + body + links
        return head + word(len(rest) // 2) + rest

    def add(self, data):
        self.out += data

    def bytes(self):
        return bytes(self.out) + b"\xff\xff"

    # ---- element bodies ----
    def line(self, a, b, level=1, complex_=False):
        return self.element(3, level, self.coords(a) + self.coords(b), [a, b], complex_=complex_)

    def vertices(self, kind, points, level=1, complex_=False, count=None, links=b""):
        body = word(len(points) if count is None else count) + b"".join(self.coords(p) for p in points)
        return self.element(kind, level, body, points, links=links, complex_=complex_)

    def point_string(self, points, orientations, level=1):
        body = word(len(points)) + b"".join(self.coords(p) for p in points)
        body += b"".join(b"".join(long_(v) for v in o) for o in orientations)
        return self.element(22, level, body, points)

    def arc(self, centre, a, b, rotation, start=None, sweep=None, level=1, complex_=False, raw_sweep=None):
        """An arc (type 16) with a start and sweep in degrees, or an ellipse (15) without."""
        body = b""
        if start is not None:
            if raw_sweep is None:
                magnitude = round(abs(sweep) * 360000)
                raw_sweep = magnitude | (0x80000000 if sweep < 0 else 0)
            body += long_(round(start * 360000)) + long_(raw_sweep)
        body += vax(a) + vax(b) + self.rotation(rotation) + self.doubles(centre)
        r = max(a, b)
        box = [(centre[0] - r, centre[1] - r, centre[2] - r if len(centre) > 2 else 0),
               (centre[0] + r, centre[1] + r, centre[2] + r if len(centre) > 2 else 0)]
        return self.element(16 if start is not None else 15, level, body, box, complex_=complex_)

    def chain(self, kind, parts, level=1, count=None, complex_=False):
        """A complex chain (12) or shape (14) and its components."""
        body = word(sum(len(p) for p in parts) // 2 + 1) + word(len(parts) if count is None else count)
        return self.element(kind, level, body, [], complex_=complex_) + b"".join(parts)

    def cell(self, name, origin, matrix, parts, level=1, complex_=False, words=None):
        """A cell (type 2): `matrix` 2x2 or 3x3 (row by row), as longs of 214748.36475."""
        n = 3 if self.three_d else 2
        body = rad50_long(name) + word(0) + b"\xff" * 8
        body += self.coords((0, 0, 0)) + self.coords((0, 0, 0))
        body += b"".join(long_(round(matrix[r][c] * 214748.36475)) for r in range(n) for c in range(n))
        body += self.coords(origin)
        head = bytearray(self.element(2, level, word(0) + body, [origin], complex_=complex_))
        if words is None:
            words = (len(head) - 38 + sum(len(p) for p in parts)) // 2
        head[36:38] = word(words)
        return bytes(head) + b"".join(parts)

    def library_cell(self, name, description, parts, level=1):
        """A cell library header (type 1): no display header, a range of its own."""
        rng = b"".join(long_(0x80000000) for _ in range(6))
        desc = description.ljust(30)[:27].ljust(30)
        dwords = b""
        for i in range(0, 30, 6):
            dwords += rad50_long(desc[i:i + 6])
        dwords = dwords[:18]
        rest = rng + word(1) + word(0) + rad50_long(name) + word(0) + word(0) + word(0) + word(0) + b"\xff" * 8
        rest += dwords
        head = bytearray(word((1 << 8) | level) + word(0) + rest)
        words = (len(head) - 38 + sum(len(p) for p in parts)) // 2
        head[36:38] = word(words)
        head[2:4] = word((len(head) - 4) // 2)
        return bytes(head) + b"".join(parts)

    def text(self, origin, data, height, length=None, rotation=0, font=3, fields=(), level=1, complex_=False,
             count=None, links=b""):
        """A text (type 17) of the raw bytes `data`; height and length in units of resolution."""
        length = height if length is None else length
        body = bytes([font, 1]) + long_(round(length / 0.006)) + long_(round(height / 0.006))
        body += self.rotation(rotation) + self.coords(origin)
        body += bytes([len(data) if count is None else count, len(fields)]) + data
        for f in fields:
            body += bytes(f)
        if (len(data) + len(fields)) % 2:
            body += b"\0"
        return self.element(17, level, body, [origin, (origin[0] + length * max(1, len(data)), origin[1] + height)],
                            links=links, complex_=complex_)

    def text_node(self, origin, texts, spacing, height, rotation=0, number=1, count=None, level=1):
        """A text node (type 7) and its text components."""
        body = word(0) + word(len(texts) if count is None else count) + word(number) + bytes([255, 0, 3, 1])
        body += long_(spacing) + long_(round(height / 0.006)) + long_(round(height / 0.006))
        body += self.rotation(rotation) + self.coords(origin)
        return self.element(7, level, body, [origin]) + b"".join(texts)


def vertex_link(fractions, dims):
    """The vertex fraction linkage (user id 20905): per vertex two or three 16-bit fractions of 32767."""
    body = word(len(fractions) * dims) + word(0) + b"".join(word(v) for f in fractions for v in f[:dims])
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(20905) + body + b"\0" * (2 * (total - words))


def fractions():
    """A line whose vertex linkage counts its two vertices, and a line string whose linkage counts
    two of its three (ignored)."""
    d = Design(False)
    d.add(d.element(3, 1, d.coords((1000, 2000)) + d.coords((3000, 4000)), [(1000, 2000), (3000, 4000)],
                    links=vertex_link([(16384, -16384), (32767, 0)], 2)))
    pts = [(0, 0), (100, 100), (200, 0)]
    d.add(d.vertices(4, pts, links=vertex_link([(16384, 16384), (16384, 16384)], 2)))
    return d.bytes()


def identity(n):
    return [[1.0 if r == c else 0.0 for c in range(n)] for r in range(n)]


def graphics(three_d):
    """Every graphic family in one design: what ogrinfo reads is the oracle."""
    d = Design(three_d)
    z = 500 if three_d else 0
    d.add(d.line((1000, 2000, z), (41000, 12000, z)))
    d.add(d.vertices(4, [(0, 0, z), (20000, 5000, z), (30000, -4000, 0), (45000, 1000, z)], level=2))
    d.add(d.vertices(6, [(50000, 0, 0), (70000, 0, z), (70000, 15000, z), (50000, 15000, 0), (50000, 0, 0)],
                     level=3))
    # Arcs with positive and negative sweeps, rotated (in 2D only: GDAL draws 3D arcs without their
    # quaternion); a full ellipse.
    turn = 0 if three_d else 1
    d.add(d.arc((20000, 30000, z), 8000, 8000, 0, start=10, sweep=120))
    d.add(d.arc((45000, 30000, z), 9000, 4000, 30 * turn, start=200, sweep=-135))
    d.add(d.arc((70000, 30000, z), 6000, 3000, -60 * turn, start=-45, sweep=270))
    d.add(d.arc((90000, 10000, z), 7000, 3500, 15 * turn))
    # A complex chain: a line string then an arc; a complex shape of two line strings.
    d.add(d.chain(12, [d.vertices(4, [(0, 50000, z), (10000, 50000, z), (10000, 60000, z)], complex_=True),
                       d.arc((15000, 60000, z), 5000, 5000, 0, start=180, sweep=-90, complex_=True)]))
    d.add(d.chain(14, [d.vertices(4, [(30000, 50000, 0), (45000, 50000, 0), (45000, 62000, 0)], complex_=True),
                       d.vertices(4, [(45000, 62000, 0), (30000, 62000, 0), (30000, 50000, 0)], complex_=True)]))
    # A cell "AB1" holding a line and a shape, placed at (60000, 55000).
    m = identity(3 if three_d else 2)
    d.add(d.cell("AB1", (60000, 55000, z), m,
                 [d.line((58000, 53000, z), (62000, 57000, z), complex_=True),
                  d.vertices(6, [(57000, 52000, z), (63000, 52000, z), (63000, 58000, z), (57000, 52000, z)],
                             complex_=True)]))
    d.add(d.text((5000, 70000, z), b"HELLO V7", 2000, rotation=0))
    d.add(d.text((40000, 70000, z), b"TURNED", 1500, rotation=30))
    node_texts = [d.text((60000, 80000 - 3000 * i, z), ("LINE %d" % (i + 1)).encode(), 2000, complex_=True)
                  for i in range(3)]
    d.add(d.text_node((60000, 80000, z), node_texts, 3000, 2000))
    return d.bytes()


def lines_only():
    """The linear and arc families of graphics() without texts: for pictures against GDAL's."""
    d = Design(False)
    d.add(d.line((1000, 2000), (41000, 12000)))
    d.add(d.vertices(4, [(0, 0), (20000, 5000), (30000, -4000), (45000, 1000)], level=2))
    d.add(d.vertices(6, [(50000, 0), (70000, 0), (70000, 15000), (50000, 15000), (50000, 0)], level=3))
    d.add(d.arc((20000, 30000), 8000, 8000, 0, start=10, sweep=120))
    d.add(d.arc((45000, 30000), 9000, 4000, 30, start=200, sweep=-135))
    d.add(d.arc((70000, 30000), 6000, 3000, -60, start=-45, sweep=270))
    d.add(d.arc((90000, 10000), 7000, 3500, 15))
    d.add(d.chain(12, [d.vertices(4, [(0, 50000), (10000, 50000), (10000, 60000)], complex_=True),
                       d.arc((15000, 60000), 5000, 5000, 0, start=180, sweep=-90, complex_=True)]))
    d.add(d.cell("AB1", (60000, 55000), identity(2),
                 [d.line((58000, 53000), (62000, 57000), complex_=True),
                  d.vertices(6, [(57000, 52000), (63000, 52000), (63000, 58000), (57000, 52000)], complex_=True)]))
    return d.bytes()


def point_strings(three_d):
    d = Design(three_d)
    z = 100 if three_d else 0
    orientation = [(1, 2, 3, 4), (5, -6, 7, -8)]
    d.add(d.point_string([(1000, 1000, z), (5000, 3000, z)], orientation))
    return d.bytes()


def texts():
    """A text in each encoding, with enter-data fields."""
    d = Design(False)
    y = 0
    rows = [
        b"PLAIN",
        b"\xff\xfe" + "Gr\u00fc\u00dfe \u20ac\u03a9".encode("utf-16-le"),
        # Byte-swapped multibyte text: "AB\x80C" stored pair by pair swapped.
        b"\xff\xfd" + b"BA" + b"C\x80",
        b"caf\xe9 \x80",  # CP1252: e acute and the euro sign
        b"lossy\x81",  # 0x81 has no character in CP1252
    ]
    for data in rows:
        d.add(d.text((1000, y, 0), data, 1000))
        y -= 2000
    d.add(d.text((1000, y, 0), b"NAME: ____", 1000, fields=[(7, 4, 0), (1, 2, 9)]))
    return d.bytes()


def text_options_link(slant_degrees, spacing, underline):
    """The text options linkage (user id 32980): character spacing (bit 0), underline (bit 2) and
    slant (bit 3), the values as 32-bit little-endian longs."""
    body = word(0x0D) + struct.pack("<i", spacing) + struct.pack("<i", round(slant_degrees * 360000))
    body += struct.pack("<i", underline)
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(32980) + body + b"\0" * (2 * (total - words))


def text_options():
    """A text slanted 30 degrees, underlined and spaced through its options linkage, and one without."""
    d = Design(False)
    d.add(d.text((1000, 0, 0), b"SLANTED", 1000, links=text_options_link(30, 500, 200)))
    d.add(d.text((1000, -2000, 0), b"UPRIGHT", 1000))
    return d.bytes()


def store_cell():
    """A cell holding a line and a DgnStore component (type 38: words, then 100 data bytes)."""
    d = Design(False)
    data = bytes(range(100))
    store_body = bytes(4) + struct.pack("<IIII", len(data), 2, 3, 1) + data
    store = d.element(38, 1, store_body, [], complex_=True)
    d.add(d.cell("STORE", (0, 0), identity(2), [d.line((0, 0), (1000, 0), complex_=True), store]))
    return d.bytes()


def library():
    """A cell library: each type 1 header a cell of its own with its components."""
    d = Design(False)
    d.add(d.library_cell("DOOR", "A DOOR SWING", [
        d.line((0, 0), (10000, 0), complex_=True),
        d.arc((0, 0), 10000, 10000, 0, start=0, sweep=90, complex_=True)]))
    d.add(d.library_cell("WIN", "WINDOW", [d.vertices(6, [(0, 0), (8000, 0), (8000, 1000), (0, 1000), (0, 0)],
                                                      complex_=True)]))
    return d.bytes()


def hostile():
    """Damaged designs: (name, bytes)."""
    d = Design(False)
    out = []
    # A line string of count -3 and one of 500 with three vertices.
    neg = Design(False)
    neg.add(neg.vertices(4, [(0, 0), (100, 100), (200, 0)], count=0xFFFD))
    neg.add(neg.vertices(4, [(0, 0), (100, 100), (200, 0)], count=500))
    neg.add(neg.line((0, 0), (1000, 1000)))
    out.append(("counts.dgn", neg.bytes()))
    # A chain claiming 65535 components with one behind it, then a line of its own.
    ch = Design(False)
    ch.add(ch.chain(12, [ch.line((0, 0), (100, 0), complex_=True)], count=65535))
    ch.add(ch.line((0, 0), (1000, 1000)))
    out.append(("chain65535.dgn", ch.bytes()))
    # Cells nested 80 deep around one line.
    nest = Design(False)
    inner = nest.line((0, 0), (500, 500), complex_=True)
    for i in range(80):
        inner = nest.cell("N%d" % i, (0, 0), identity(2), [inner], complex_=i < 79)
    nest.add(inner)
    nest.add(nest.line((0, 0), (1000, 1000)))
    out.append(("nested_cells.dgn", nest.bytes()))
    # A text claiming 200 bytes of the 4 it holds; a node claiming 9 texts of its 1.
    tx = Design(False)
    tx.add(tx.text((0, 0), b"CUT!", 1000, count=200))
    tx.add(tx.text_node((0, 5000), [tx.text((0, 5000), b"ONE", 1000, complex_=True)], 1500, 1000, count=9))
    tx.add(tx.line((0, 0), (1000, 1000)))
    out.append(("texts_cut.dgn", tx.bytes()))
    del d
    return out


def write_designs(argv, usage, designs):
    """A generator's command line: with OUTDIR as its one argument, each (name, bytes) that
    designs() gives is written into OUTDIR; otherwise the usage text and 1."""
    if len(argv) != 2:
        sys.stderr.write(usage)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, data in designs():
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(data)
    return 0


def designs():
    return [("graphics2d.dgn", graphics(False)), ("graphics3d.dgn", graphics(True)),
             ("lines2d.dgn", lines_only()), ("fractions.dgn", fractions()), ("points2d.dgn", point_strings(False)), ("points3d.dgn", point_strings(True)),
             ("texts.dgn", texts()), ("options.dgn", text_options()),
             ("store_cell.dgn", store_cell()), ("library.cel", library())] + hostile()


def main(argv):
    return write_designs(argv, __doc__, designs)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
