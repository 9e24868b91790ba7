#!/usr/bin/python3
"""Writes V7 designs with saved views, a TCB extension, a view layout, custom line style
definitions and every kind of attribute linkage into OUTDIR (built on make_v7.py's helpers).

The designs:
- views.dgn (3D): eight views; view 1 has a camera (TCB bit 22) with the case of focal length 1,
  delta (4, 2, 6) and the camera 10 units in front of the origin; view 2 a camera whose lens angle
  is within 1e-10 (kept from the seed); view 3 a rotation of all zeros; level masks and flags
  differ per view; a view layout gives every view a rectangle but view 5 (presence word 0).
- corner.dgn (2D): lines and shapes over (0..60000, 0..40000) UORs; view 0 windows the lower left
  corner (0..20000, 0..15000), so the page the export road draws shows that corner only.
- linkages.dgn (2D): shapes with fill colours, database keys, the four pattern kinds, a custom
  line style (with and without modifiers, one number unknown), raw 21038 data, an OLE 45086
  linkage and an unknown user id; two custom line style definition elements.
- hostile designs: a TCB cut after its first view, a view layout cut in its third slot, a 66/23
  element whose last name runs to the element's end, one whose byte count claims 60000 bytes.

usage: v7_views_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, rad50_long, vax, word, write_designs  # noqa: E402

# The views of views.dgn: (flags, level mask, origin, delta, rotation rows) in UORs.
IDENTITY = (1, 0, 0, 0, 1, 0, 0, 0, 1)
VIEW_FLAGS = [0x0080 | 0x0008, 0x0080 | 0x0010 | 0x0400, 0x0080 | 0x0001 | 0x4000, 0x0080 | 0x0200 | 0x2000,
              0x0080 | 0x1000, 0x0080, 0x0080 | 0x0020 | 0x0040, 0]
VIEW_MASKS = [(1 << 64) - 1, 0xFFFF0000FFFF0000 | (1 << 63), 0x0F, 1 << 62, 0, 0x5555555555555555, 3 << 20, 1]
VIEWS = [
    ((1000, 2000, 0), (50000, 40000, 30000), IDENTITY),
    ((0, 0, 0), (4, 2, 6), IDENTITY),
    ((100, 200, 300), (5000, 4000, 3000), IDENTITY),
    ((7, 8, 9), (700, 800, 900), (0,) * 9),
    ((-5000, -5000, 0), (10000, 10000, 10000), (0, 1, 0, -1, 0, 0, 0, 0, 1)),
    ((0, 0, 0), (1, 1, 1), IDENTITY),
    ((10, 10, 10), (20, 20, 20), IDENTITY),
    ((0, 0, 0), (100, 100, 100), IDENTITY),
]
# TCB entries: (flags, lens angle, focal length, camera position).
CAMERAS = {1: (1 << 22 | 1 << 16, 0.5, 1.0, (0, 0, 10)), 2: (1 << 22, 1e-12, 2.0, (50, 50, 1000)),
           4: (1 << 16, 0.75, 3.0, (1, 2, 3))}
# Window rectangles (x1, y1, x2, y2) per view; view 5's slot says it holds none.
RECTS = [(10 + i, 20 + i, 500 + 10 * i, 400 + 10 * i) for i in range(8)]
ABSENT_RECT = 5


class ViewsDesign(Design):
    """A design whose settings hold eight views."""

    def __init__(self, three_d, views, flags, masks):
        self.views, self.flags, self.masks = views, flags, masks
        Design.__init__(self, three_d)

    def settings(self):
        data = bytearray(Design.settings(self))
        for i, (origin, delta, rotation) in enumerate(self.views):
            at = 46 + 118 * i
            data[at:at + 2] = word(self.flags[i])
            data[at + 2:at + 10] = struct.pack("<Q", self.masks[i])
            data[at + 10:at + 34] = b"".join(long_(v) for v in list(origin) + list(delta))
            data[at + 34:at + 106] = b"".join(vax(v) for v in rotation)
        return bytes(data)


def display(kind, level, body, complex_=False):
    """An application element: a display header of zeros (range included) and `body`."""
    rest = bytes(32) + body
    if len(rest) % 2:
        rest += b"\0"
    return word((kind << 8) | level | (0x80 if complex_ else 0)) + word(len(rest) // 2) + rest


def range_long(v):
    return long_((int(v) & 0xFFFFFFFF) ^ 0x80000000)


def tcb(cameras, cut=None):
    body = vax(1.5) + vax(2.5)
    for i in range(8):
        flags, lens, focal, pos = cameras.get(i, (0, 0.0, 0.0, (0, 0, 0)))
        entry = range_long(flags) + word(i) + word(100 + i) + vax(9.0) + vax(lens) + vax(focal)
        entry += b"".join(vax(v) for v in pos) + bytes(64)
        body += entry
    body += range_long(-7) + rad50_long("ABC0 9") + vax(3.25) + rad50_long("XYZ") + long_(11) + vax(4.5)
    body += vax(5.5) + long_(12) + rad50_long("") + vax(6.5) + rad50_long("Q") + b"".join(word(w) for w in (1, 2, 3, 4))
    body += b"camera design".ljust(50, b"\0") + word(5) + word(6) + b"TAIL"
    element = display(66, 9, body)
    if cut is not None:
        element = element[:cut]
        element = element[:2] + word((len(element) - 4) // 2) + element[4:]
    return element


def view_layout(rects, absent, cut=None):
    body = word(0x0400) + bytes(30) + word(1) + bytes(6)  # the 20 leading words
    body += b"".join(word(v) for v in (0, 0, 1280, 1024)) + bytes(24)
    for i, r in enumerate(rects):
        body += word(0 if i == absent else 1) + bytes(10) + b"".join(word(v) for v in r)
    body += bytes(320) + word(1) + bytes(14)
    element = display(66, 7, body)
    if cut is not None:
        element = element[:cut]
        element = element[:2] + word((len(element) - 4) // 2) + element[4:]
    return element


def custom_styles(entries, count=None, end=True):
    data = b"".join(long_(n) + name.encode("latin-1") + b"\0" for n, name in entries)
    if not end:
        data = data[:-1]  # the last name runs to the element's end
    body = long_(len(data) if count is None else count) + data + (bytes(6) if end else b"")
    return display(66, 23, body)


# ---- linkages ----

def user_linkage(user_id, body):
    if len(body) % 2:
        body += b"\0"
    words = 2 + len(body) // 2
    total = (words + 3) // 4 * 4
    return bytes([total - 1, 0x10]) + word(user_id) + body + bytes(2 * (total - words))


def fill_link(colour):
    return user_linkage(65, word(0) + word(0) + word(colour))


def dmrs_link(entity, key):
    """A database linkage: entity number and a 24-bit key, the type byte 0 (high byte of word 2)."""
    return bytes([0, 0]) + word(entity) + word(key & 0xFFFF) + word((key >> 16) & 0xFF)


def style_link(number, scale=None, start=None, end=None):
    file_bits = (1 << 16 if scale is not None else 0) | (1 << 19 if start is not None else 0) | \
        (1 << 20 if end is not None else 0)
    body = range_long(number) + range_long(file_bits)
    for v in (scale, start, end):
        if v is not None:
            body += vax(v)
    return user_linkage(31225, body)


def pattern_link(flags, space1=0.0, angle1=0.0, space2=0.0, angle2=0.0, symbology=None, cell=None):
    body = word(flags) + word(0)
    for bit, v in ((0, space1), (1, angle1), (2, space2), (3, angle2)):
        if flags & (1 << bit):
            body += vax(v)
    if flags & (1 << 4):
        body += vax(1.0)
    if flags & (1 << 5):
        body += rad50_long(cell or "")
    if flags & 0x380:
        body += word(symbology or 0)
    return user_linkage(32040, body)


def raw_link(user_id, payload):
    return user_linkage(user_id, payload)


# Shapes of linkages.dgn: (links, fill colour for GDAL, V7 colour).
SQUARE = 3000


def square(d, x, y, links, colour=1):
    pts = [(x, y), (x + SQUARE, y), (x + SQUARE, y + SQUARE), (x, y + SQUARE), (x, y)]
    body = word(len(pts)) + b"".join(d.coords(p) for p in pts)
    return d.element(6, 1, body, pts, links=links, colour=colour)


LINKED = [
    ("fill 5", fill_link(5)),
    ("fill 200 and database", fill_link(200) + dmrs_link(7, 0x123456)),
    ("database", dmrs_link(3, 42)),
    ("linear", pattern_link(0x0001, space1=100.0, angle1=0.5)),
    ("cross", pattern_link(0x0005, space1=100.0, angle1=0.5, space2=50.0, angle2=1.0)),
    ("symbol", pattern_link(0x0021 | 0x0200, space1=200.0, angle1=0.25, symbology=9 << 8, cell="SYM")),
    ("proxy", pattern_link(0x0000)),
    ("style 7", style_link(7)),
    ("style 7 scale and start", style_link(7, scale=2.0, start=0.5)),
    ("style unknown", style_link(99, scale=3.0)),
    ("style high bits", style_link(8 | (1 << 24))),
    ("raw 21038", raw_link(21038, bytes(range(1, 11)))),
    ("ole", raw_link(45086, b"OLEDATA!")),
    ("unknown 1234", raw_link(1234, b"\x01\x02\x03\x04")),
    ("fill 9 then ole", fill_link(9) + raw_link(45086, b"OLE2")),
]
STYLES = [(7, "Dashes"), (8, "Dots"), (7 | (1 << 24), "Dashes")]
STYLES2 = [(12, "Caf\xe9")]


def views():
    d = ViewsDesign(True, VIEWS, VIEW_FLAGS, VIEW_MASKS)
    d.add(tcb(CAMERAS))
    d.add(view_layout(RECTS, ABSENT_RECT))
    d.add(custom_styles([(21, "Rail")]))
    d.add(d.line((0, 0, 0), (40000, 30000, 0)))
    # A second layout element: the conversion keeps to the first.
    d.add(view_layout([(1, 1, 2, 2)] * 8, -1))
    return d.bytes()


# corner.dgn: view 0's window in UORs.
CORNER = ((0, 0, 0), (20000, 15000, 1), IDENTITY)


def corner():
    d = ViewsDesign(False, [CORNER] + VIEWS[1:], [0x0080] * 8, [(1 << 64) - 1] * 8)
    for i in range(6):
        for j in range(4):
            x, y = i * 10000, j * 10000
            d.add(d.line((x + 500, y + 500), (x + 9500, y + 9000)))
            pts = [(x + 1000, y + 6000), (x + 4000, y + 6000), (x + 4000, y + 9000), (x + 1000, y + 6000)]
            d.add(d.vertices(6, pts))
    return d.bytes()


def colour(i):
    """File entry i of linkages.dgn's colour table: every entry differs from every other."""
    return (i, 255 - i, (i * 7 + 3) % 256)


def colour_table():
    body = word(0) + b"".join(bytes(colour(i)) for i in range(256)) + word(0)
    return display(5, 1, body)


def linkages():
    d = Design(False)
    d.add(colour_table())
    d.add(custom_styles(STYLES))
    d.add(custom_styles(STYLES2))
    for i, (_, links) in enumerate(LINKED):
        d.add(square(d, (i % 5) * 4000, (i // 5) * 4000, links, colour=i + 1))
    return d.bytes()


def hostile():
    out = []
    d = ViewsDesign(True, VIEWS, VIEW_FLAGS, VIEW_MASKS)
    d.add(tcb(CAMERAS, cut=36 + 16 + 120 + 20))  # ends inside view 1's lens angle
    d.add(view_layout(RECTS, -1, cut=36 + 72 + 40 + 14))  # ends inside view 2's slot
    d.add(custom_styles([(5, "Cut"), (6, "RunsToTheEnd")], end=False))
    d.add(custom_styles([(9, "Claims")], count=60000))
    out.append(("hostile_views.dgn", d.bytes()))
    return out


def main(argv):
    return write_designs(argv, __doc__, lambda: [("views.dgn", views()), ("corner.dgn", corner()), ("linkages.dgn", linkages())] + hostile())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
