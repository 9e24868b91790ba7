#!/usr/bin/python3
"""Writes V7 designs with reference attachments into OUTDIR (built on make_v7.py's helpers).

The designs (units and global origin those of make_v7.py: 10000 units of resolution a master unit):
- plan.dgn (2D): the attached design: a line on level 1 from (0, 0) to (20000, 0) and one on
  level 2 from (0, 10000) to (20000, 10000).
- refhost.dgn (2D): a line of its own on level 1 from (-30000, -30000) to (-10000, -30000); an
  attachment (5/9) named "plans\\plan.dgn", file number 1, logical name "PLAN", description
  "the plan", master origin (50000, 0), reference origin (0, 0), turned a quarter turn, scale 0.5,
  level 2 off in view 0 and levels 3 and 4 off in view 1, level symbology 0x0309 on level 1 and
  0x0512 on level 2 with colour and weight overrides on (0xFFF8), clipped by the square
  (40000, -5000) (60000, -5000) (60000, 15000) (40000, 15000) (40000, -5000); an attachment under
  66/5 named "plan.dgn", file number 2, with the defaults (every level on, no overrides, the
  five-point clip around the whole range, scale 1); a reference order (66/25) of 2, 1.
- refs3d.dgn (3D): an attachment of plan.dgn, file number 4, master origin (1000, 2000, 3000),
  reference origin (10, 20, 30), a quarter turn about x, scale 2; a reference order of 4.
- hostile designs, each ending with a line on level 1 from (0, 0) to (5000, 5000):
  refs_clip_past_end.dgn (a clip count of 300 with two points held), refs_clip_negative.dgn (a
  clip count of -4), refs_climbing.dgn (the name "..\\..\\x.dgn"), refs_self.dgn (the design
  attaching itself by the name "refs_self.dgn"), refs_short.dgn (an attachment cut inside its
  transformation).

Element functions for a mixed design: reference(d, name, number=1, ...) (an attachment's bytes,
type 5 level 9 or, with type_=66, 66/5) and reference_order(numbers) (the 66/25 element's bytes).

usage: v7_refs_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, vax, word, write_designs  # noqa: E402

ALL_LEVELS = (1 << 64) - 1
# What a writer puts where the reader drops the display flags.
DISPLAY_FLAGS = bytes.fromhex("FCB2FCB27CB07CB07CB27CB27CB27CB2")
WHOLE_RANGE = [(-2147483647, -2147483647), (2147483647, -2147483647), (2147483647, 2147483647),
               (-2147483647, 2147483647), (-2147483647, -2147483647)]
PLAN_CLIP = [(40000, -5000), (60000, -5000), (60000, 15000), (40000, 15000), (40000, -5000)]


def text(value, width):
    """A fixed-width text field: the bytes, zero padded (no zero byte when it fills the field)."""
    return value[:width].ljust(width, b"\0")


def matrix(d, m):
    """3D: nine D-floats row by row; 2D: the 2x2 part and 40 bytes not read."""
    if d.three_d:
        return b"".join(vax(m[r][c]) for r in range(3) for c in range(3))
    return vax(m[0][0]) + vax(m[0][1]) + vax(m[1][0]) + vax(m[1][1]) + bytes(40)


def reference(d, name, number=1, file_options=0x0076, display_options=0x0002, masks=None,
              ref_origin=(0, 0, 0), m=None, scale=1.0, master_origin=(0, 0, 0), logical=b"", description=b"",
              overrides=0, symbology=None, clip=None, clip_count=None, type_=5, level=9, cut=None, links=b""):
    """A reference attachment: the body as the reader lays it out, from byte 36 of the element."""
    masks = masks if masks is not None else [ALL_LEVELS] * 8
    m = m if m is not None else [[1.0 if r == c else 0.0 for c in range(3)] for r in range(3)]
    symbology = symbology or {}
    clip = clip if clip is not None else WHOLE_RANGE
    body = word(len(name)) + text(name, 65) + bytes([number]) + word(file_options) + word(display_options)
    body += DISPLAY_FLAGS + b"".join(struct.pack("<Q", v) for v in masks)
    body += b"".join(long_(v) for v in ref_origin) + matrix(d, m) + vax(scale)
    body += b"".join(long_(v) for v in master_origin)
    body += word(len(logical)) + text(logical, 22) + word(len(description)) + text(description, 42)
    body += word(overrides) + b"".join(word(symbology.get(j, 0)) for j in range(1, 64)) + long_(2147483647)
    body += word(len(clip) if clip_count is None else clip_count)
    body += b"".join(long_(x) + long_(y) for x, y in clip)
    if cut is not None:
        body = body[:cut]
    return d.element(type_, level, body, [], links=links)


def reference_order(numbers):
    """A reference order (66/25, no display header): the signature at element bytes 36-39, the file
    numbers from element byte 50 ending with a zero byte."""
    rest = bytearray(46)
    rest[32:36] = b"cTxU"
    rest += bytes(numbers) + b"\0\0"
    if len(rest) % 2:
        rest += b"\0"
    return word((66 << 8) | 25) + word(len(rest) // 2) + bytes(rest)


def plan():
    d = Design(False)
    d.add(d.line((0, 0), (20000, 0), level=1))
    d.add(d.line((0, 10000), (20000, 10000), level=2))
    return d.bytes()


def host_attachment(d):
    masks = [ALL_LEVELS & ~(1 << 1), ALL_LEVELS & ~((1 << 2) | (1 << 3))] + [ALL_LEVELS] * 6
    quarter = [[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]]
    return reference(d, b"plans\\plan.dgn", 1, masks=masks, m=quarter, scale=0.5, master_origin=(50000, 0, 0),
                     logical=b"PLAN", description=b"the plan", overrides=0xFFF8,
                     symbology={1: 0x0309, 2: 0x0512}, clip=PLAN_CLIP)


def refhost():
    d = Design(False)
    d.add(d.line((-30000, -30000), (-10000, -30000)))
    d.add(host_attachment(d))
    d.add(reference(d, b"plan.dgn", 2, type_=66, level=5))
    d.add(reference_order([2, 1]))
    return d.bytes()


def refs3d():
    """A 3D host: an attachment of plan.dgn, file number 4, master origin (1000, 2000, 3000), reference
    origin (10, 20, 30), turned a quarter about x, scale 2, an order of 4; a line after them."""
    d = Design(True)
    about_x = [[1.0, 0.0, 0.0], [0.0, 0.0, -1.0], [0.0, 1.0, 0.0]]
    d.add(reference(d, b"plan.dgn", 4, master_origin=(1000, 2000, 3000), ref_origin=(10, 20, 30), m=about_x,
                    scale=2.0))
    d.add(reference_order([4]))
    d.add(d.line((0, 0, 0), (5000, 5000, 5000)))
    return d.bytes()


def hostile():
    """(name, bytes) of the damaged designs."""
    out = []
    for name, kw in [("refs_clip_past_end.dgn", dict(clip=[(0, 0), (1000, 0)], clip_count=300)),
                     ("refs_clip_negative.dgn", dict(clip=[(0, 0), (1000, 0)], clip_count=-4 & 0xFFFF)),
                     ("refs_climbing.dgn", dict(name=b"..\\..\\x.dgn")),
                     ("refs_self.dgn", dict(name=b"refs_self.dgn")),
                     ("refs_short.dgn", dict(cut=200))]:
        d = Design(False)
        d.add(reference(d, kw.pop("name", b"plan.dgn"), 1, **kw))
        d.add(d.line((0, 0), (5000, 5000)))
        out.append((name, d.bytes()))
    return out


def main(argv):
    return write_designs(argv, __doc__, lambda: [("plan.dgn", plan()), ("refhost.dgn", refhost()), ("refs3d.dgn", refs3d())] + hostile())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
