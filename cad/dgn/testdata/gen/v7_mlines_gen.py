#!/usr/bin/python3
"""Writes V7 designs with multilines (type 36) into OUTDIR (built on make_v7.py's helpers).

Standard library only, sharing no code with the C++ reader: every multiline is put together byte by
byte here (its fixed part, profile, point and break tables and trailing records; the 32-bit values
in plain little-endian order where the element stores them so).

- mlines.dgn: multilines of 2 to 4 profiles with caps, breaks (point break counts 2, 0, 1 with
  first-break indices 0, 2, 2), fill, a custom line style by name (66/23) with a scale, a symbol
  pattern naming cell "DOT" and a cross hatch; targets carrying association ids (a line string, a
  line, an arc, a circle and a line through it) and one multiline per association kind (1, 2, 3,
  4, 8 with either choice) whose first point is associated and whose second is plain; a cycle of
  three multilines each associated with the next; a line after them.
- mlines_hostile.dgn: a multiline claiming 200 profiles, one claiming 255 points, one claiming 9
  trailing records it does not hold, one whose point is associated with the multiline itself (and
  which names a symbol cell), then a plain line.
- mlines_chain.dgn: 300 multilines whose points are each associated with the next multiline.

usage: v7_mlines_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, rad50_long, vax, word  # noqa: E402
from v7_views_gen import custom_styles, user_linkage  # noqa: E402


def native(v):
    return struct.pack("<i", int(v))


def unative(v):
    return struct.pack("<I", int(v) & 0xFFFFFFFF)


def range_long(v):
    return long_((int(v) & 0xFFFFFFFF) ^ 0x80000000)


def assoc_link(assoc_id):
    """The association linkage (user id 32047): the id as a plain 32-bit value."""
    return bytes([3, 0x10]) + word(32047) + unative(assoc_id)


def symbology(style=0, weight=0, colour=0, flags=0, fifth=0):
    """A multiline symbology: bits 0-2 style, 3-7 weight, 8-15 colour, 16-23 flags, 24-30 a number."""
    return style | weight << 3 | colour << 8 | flags << 16 | fifth << 24


# ---- the 12-byte point records ----

def plain(x, y, z=0):
    return native(x) + native(y) + native(z)


def on_segment(target, vertex, numerator, divisor):
    """Kind 1: a fraction of the segment from `vertex` of the target."""
    return unative(target) + word(vertex) + word(numerator) + word(divisor) + bytes([0, 1])


def crossing(target, second, first_segment, second_segment):
    """Kind 2: two linear targets' segments crossed."""
    return unative(target) + unative(second) + bytes([0, first_segment, second_segment, 2])


def on_arc(target, arc_kind, degrees=0):
    """Kind 3: 0 at an angle, 1 the centre, 2 the start, 3 the end."""
    return unative(target) + native(round(degrees * 360000)) + bytes([arc_kind, 0, 0, 3])


def on_line(target, line, fraction, at_vertex=False):
    """Kind 4: along the segment of vertex `line`, at fraction + 0.5 (the vertex when flagged)."""
    return unative(target) + native(round(fraction * 2147483647)) + bytes([line | (0x80 if at_vertex else 0), 0, 0, 4])


def intersection(target, second, choice, segment_a, segment_b):
    """Kind 8: lines and arcs crossed; `choice` picks one of two crossings."""
    return unative(target) + unative(second) + bytes([choice, segment_a, segment_b, 8])


# ---- trailing records ----

def trailing(kind, flags, body, length=None):
    """A byte L (words of the whole record), a kind byte, a flag word and the body."""
    if len(body) % 2:
        body += b"\0"
    words = 2 + len(body) // 2
    return bytes([words if length is None else length, kind]) + word(flags) + body


def profile_styles(mask, numbers):
    return trailing(2, mask, b"".join(range_long(n) for n in numbers))


def profile_modifiers(mask, scale):
    """Kind 3: the style scale (file bit 16) of each flagged profile."""
    return trailing(3, mask, b"".join(range_long(1 << 16) + vax(s) for s in scale))


def pattern_record(pattern_flags, flag_word, space1=0.0, angle1=0.0, space2=0.0, angle2=0.0, cell=None):
    body = word(pattern_flags) + word(0)
    for bit, v in ((0, space1), (1, angle1), (2, space2), (3, angle2)):
        if pattern_flags & (1 << bit):
            body += vax(v)
    if pattern_flags & (1 << 4):
        body += vax(1.0)
    if pattern_flags & (1 << 5):
        body += rad50_long(cell or "")
    return trailing(1, flag_word, body)


# ---- the element ----

def multiline(d, points, profiles, caps=(0, 0, 0), angles=(0.0, 0.0), flags=0, fill=0, assoc_id=0, records=(),
              counts=None, links=b"", level=1, colour=1, extent=None):
    """points: (12-byte record, point flags, breaks [(mask, flags, offset, length)]); profiles:
    (distance, symbology); counts: (p, n, t) to claim instead of the real ones."""
    p, n, t = (len(profiles), len(points), len(records)) if counts is None else counts
    total = sum(len(b) for _, _, b in points)
    body = vax(angles[0]) + vax(angles[1]) + bytes([0, 0, 2])
    body += bytes([p, n, t, total & 0xFF, fill]) + word(flags) + bytes(10)
    body += b"".join(unative(c) for c in caps)
    body += bytes(6) + word(0x8000) + bytes(8) + long_(0x7FFFFFFF) + unative(assoc_id)
    for distance, sym in profiles:
        body += native(distance) + unative(sym)
    first = 0
    for record, pflags, breaks in points:
        body += record + word(pflags) + bytes([len(breaks), first & 0xFF])
        first += len(breaks)
    for _, _, breaks in points:
        for mask, bflags, offset, length in breaks:
            body += word(mask) + word(bflags) + native(offset) + native(length)
    body += b"".join(records)
    return d.element(36, level, body, extent or [], links=links, colour=colour)


def two_point(d, record, plain_at, expected, assoc_id=0, colour=2):
    """A multiline of two profiles whose first point is `record` (associated) and whose second is
    plain; its range spans where the first point lands."""
    pts = [(record, 1, []), (plain(*plain_at), 0, [])]
    return multiline(d, pts, [(-200, symbology(colour=colour)), (200, symbology(colour=colour + 1))],
                     assoc_id=assoc_id, extent=[expected, plain_at])


def mlines():
    d = Design(False)
    d.add(custom_styles([(7, "Dashes")]))
    # Targets with association ids.
    d.add(d.vertices(4, [(0, 0), (10000, 0), (10000, 8000)], links=assoc_link(101)))
    d.add(d.element(3, 1, d.coords((2000, -3000)) + d.coords((2000, 9000)), [(2000, -3000), (2000, 9000)],
                    links=assoc_link(102)))
    arc = d.arc((20000, 0), 5000, 5000, 0, start=0, sweep=90)
    d.add(with_links(arc, assoc_link(103)))
    d.add(with_links(d.arc((40000, 0), 10000, 10000, 0), assoc_link(104)))
    d.add(d.element(3, 1, d.coords((25000, 0)) + d.coords((55000, 0)), [(25000, 0), (55000, 0)],
                    links=assoc_link(105)))
    # A multiline of three profiles with caps, breaks, fill, a custom style with a scale on
    # profile 1 and a symbol pattern and a cross hatch.
    breaks0 = [(0b001, 0, 1000, 2000), (0b100, 0x8000, 3000, 1500)]
    breaks2 = [(0b010, 0x4000, 500, 2500)]
    pts = [(plain(0, 20000), 0, breaks0), (plain(10000, 20000), 0, []), (plain(20000, 26000), 0, breaks2)]
    profiles = [(-1000, symbology(colour=3, weight=1)), (0, symbology(colour=4, flags=0x81)),
                (1000, symbology(style=2, colour=5))]
    caps = (symbology(colour=6, flags=0x20), symbology(colour=7, flags=0x20), symbology(colour=8, flags=0x10))
    records = [profile_styles(0b010, [7]), profile_modifiers(0b010, [2.0]),
               pattern_record(0x0025, 0x0102, space1=800.0, angle1=0.5, space2=800.0, cell="DOT"),
               pattern_record(0x0005, 0x0000, space1=400.0, angle1=0.25, space2=600.0, angle2=1.0)]
    d.add(multiline(d, pts, profiles, caps, angles=(1.5707963267948966, -1.5707963267948966), flags=2, fill=3,
                    records=records, extent=[(0, 19000), (20000, 27000)]))
    # Four profiles, closed, no trailing records: the tables fill the element exactly.
    square = [(plain(30000, 20000), 0, []), (plain(40000, 20000), 0, [(0b1001, 0, 2000, 3000)]),
              (plain(40000, 28000), 0, []), (plain(30000, 28000), 0, [])]
    d.add(multiline(d, square, [(-600, symbology(colour=9)), (-200, symbology(colour=10)),
                                (200, symbology(colour=11)), (600, symbology(colour=12))], flags=1,
                    extent=[(29000, 19000), (41000, 29000)]))
    # One multiline per association kind.
    d.add(two_point(d, on_segment(101, 0, 1, 4), (2500, -6000), (2500, 0)))
    d.add(two_point(d, crossing(101, 102, 0, 0), (2000, -8000), (2000, 0)))
    d.add(two_point(d, on_arc(103, 3), (20000, 12000), (20000, 5000)))
    d.add(two_point(d, on_arc(103, 1), (24000, -9000), (20000, 0)))
    d.add(two_point(d, on_line(101, 1, 0.0), (16000, 4000), (10000, 4000)))
    d.add(two_point(d, intersection(105, 104, 0, 0, 0), (30000, -12000), (30000, 0)))
    d.add(two_point(d, intersection(105, 104, 1, 0, 0), (50000, -12000), (50000, 0)))
    # A cycle of three: each multiline's points lie on the next one's first segment.
    for own, nxt in ((301, 302), (302, 303), (303, 301)):
        pts = [(on_segment(nxt, 0, 1, 2), 1, []), (on_segment(nxt, 0, 1, 1), 1, [])]
        d.add(multiline(d, pts, [(-100, symbology(colour=13)), (100, symbology(colour=13))], assoc_id=own,
                        extent=[(0, 0), (1, 1)]))
    # A line after the multilines: where other readers find it shows their framing.
    d.add(d.line((0, 40000), (5000, 40000)))
    # A line string away from the origin: the first vertex its origin is told from (0, 0, 0).
    d.add(d.vertices(4, [(3000, 4000), (6000, 4000)], links=assoc_link(106)))
    return d.bytes()


def with_links(element, links):
    """Appends linkages to an element made without: the attribute index, properties bit and size."""
    e = bytearray(element)
    index = (len(e) - 32) // 2  # words after the index word (bytes 30-31) up to the linkages
    e[30:32] = word(index)
    e[32:34] = word(struct.unpack("<H", bytes(e[32:34]))[0] | 0x0800)
    e += links
    e[2:4] = word((len(e) - 4) // 2)
    return bytes(e)


def hostile():
    d = Design(False)
    two = [(-200, symbology(colour=2)), (200, symbology(colour=3))]
    pts = [(plain(0, 0), 0, []), (plain(5000, 0), 0, [])]
    d.add(multiline(d, pts, two, counts=(200, 2, 0), extent=[(0, 0), (5000, 0)]))
    d.add(multiline(d, pts, two, counts=(2, 255, 0), extent=[(0, 0), (5000, 0)]))
    d.add(multiline(d, pts, two, counts=(2, 2, 9), records=[profile_styles(0b01, [7])], extent=[(0, 0), (5000, 0)]))
    # A point associated with its own multiline, which names a symbol cell too.
    own = [(on_segment(401, 0, 1, 2), 1, []), (plain(5000, 3000), 0, [])]
    d.add(multiline(d, own, two, assoc_id=401, records=[pattern_record(0x0021, 0, space1=100.0, cell="DOT")],
                    extent=[(0, 0), (5000, 3000)]))
    d.add(d.line((0, 10000), (5000, 10000)))
    return d.bytes()


def chain():
    """300 multilines of 20 points, every point associated with the next multiline's first
    segment: unbounded, evaluating one point would visit 2 ** 300 points."""
    d = Design(False)
    count = 300
    for k in range(count):
        own, nxt = 1000 + k, 1000 + (k + 1) % count
        pts = [(on_segment(nxt, 0, 1, 2), 1, []) for _ in range(20)]
        d.add(multiline(d, pts, [(-100, symbology(colour=2)), (100, symbology(colour=2))], assoc_id=own,
                        extent=[(0, 0), (1, 1)]))
    return d.bytes()


def duplicate():
    """Two multilines carrying the same association id, each a point on its own quarter of one
    target: each must get its own point."""
    d = Design(False)
    d.add(d.vertices(4, [(0, 0), (10000, 0)], links=assoc_link(101)))
    d.add(two_point(d, on_segment(101, 0, 1, 4), (2500, -6000), (2500, 0), assoc_id=501))
    d.add(two_point(d, on_segment(101, 0, 3, 4), (7500, -6000), (7500, 0), assoc_id=501))
    # A cell holding an associated multiline: kept as stored, and told.
    nested = bytearray(two_point(d, on_segment(101, 0, 1, 2), (5000, -6000), (5000, 0)))
    nested[0] |= 0x80
    d.add(d.cell("NEST", (0, 0), [[1.0, 0.0], [0.0, 1.0]], [bytes(nested)]))
    return d.bytes()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, data in (("mlines.dgn", mlines()), ("mlines_hostile.dgn", hostile()), ("mlines_chain.dgn", chain()),
                       ("mlines_duplicate.dgn", duplicate())):
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
