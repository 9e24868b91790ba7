#!/usr/bin/python3
"""Writes V7 designs with cones, surfaces and solids into OUTDIR (built on make_v7.py's helpers).

The designs (units and global origin those of make_v7.py: 10000 units of resolution a master unit):
- solids3d.dgn (3D): a right cone (kind 0, no rotation: centre 1 (0, 0, 0) radius 4000, centre 2
  (0, 0, 8000) radius 0); a cone of kind 2 with two radii (3000 and 1500) turned a quarter about x
  by its quaternion, its centres (20000, 0, 0) and (20000, 6000, 0) on the turned axis (the third column of
  the matrix the quaternion gives); a cone
  with flag bit 15 set (kind 1); a surface of revolution (type 18, surface type 1: two line-string
  boundaries a quarter turn apart and three rule arcs of class 4); a solid of projection (type 19,
  surface type 0: two square shapes 5000 apart and four rule lines); a solid of surface type 8
  (its boundary count 0); a line after them.
- solids2d.dgn (2D): a cone turned by 30 degrees (one angle long), its centres two D-floats each.
- hostile designs: solids_cut_cone.dgn, a cone whose element ends inside its second centre, then
  a line; solids_past_end.dgn, a surface counting 9 components of which 2 follow before the end
  of the file; solids_few_components.dgn, a solid counting 5 components of which 2 follow before a
  line without the complex bit; solids_boundaries.dgn, a surface whose boundary count (9) is
  larger than its 3 components, then a line; solids_past_words.dgn, a surface counting 2
  components whose component words end after the first, then a line; solids_short_surface.dgn, a
  surface whose body ends after its component count (kept with its component, its fields not read),
  then a line; solids_count_cut.dgn, a solid whose body ends inside its component count (its one
  component then read on its own), then a line.

Functions for a mixed design: cone(d, centre1, radius1, centre2, radius2, rotation=None, flags=0,
level=1, cut=None, links=b"") and surface(d, kind, surface_type, boundary_count, parts, count=None,
level=1, cut=None, words=None) return one element's bytes (a surface's with its components);
component(d, data, klass=0) sets a component's complex bit and element class; revolution(d) and
projection(d, kind=19, surface_type=0, boundary_count=0, level=1) return the two bodies of
solids3d.dgn.

usage: v7_solids_gen.py OUTDIR
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, vax, word, write_designs  # noqa: E402

QUARTER_ABOUT_X = (math.cos(math.pi / 4), math.sin(math.pi / 4), 0.0, 0.0)


def rotation_bytes(d, rotation):
    """3D: a quaternion (w, x, y, z) as four longs of 2147483647; 2D: degrees as one long."""
    if not d.three_d:
        return long_(round((rotation or 0) * 360000))
    q = rotation or (1.0, 0.0, 0.0, 0.0)
    return b"".join(long_(round(v * 2147483647)) for v in q)


def cone(d, centre1, radius1, centre2, radius2, rotation=None, flags=0, level=1, cut=None, links=b""):
    """A cone (type 23): flags, rotation, centre 1, radius 1, centre 2, radius 2 as D-floats; `cut`
    keeps that many body bytes."""
    body = word(flags) + rotation_bytes(d, rotation) + d.doubles(centre1) + vax(radius1)
    body += d.doubles(centre2) + vax(radius2)
    if cut is not None:
        body = body[:cut]
    r = max(radius1, radius2)
    ends = [(list(c) + [0])[:3] for c in (centre1, centre2)]
    box = [tuple(v - r for v in c) for c in ends] + [tuple(v + r for v in c) for c in ends]
    return d.element(23, level, body, box, links=links)


def component(d, data, klass=0):
    """An element as a component: the complex bit and the element class in its properties word."""
    out = bytearray(data)
    out[0] |= 0x80
    out[32] = (out[32] & 0xF0) | klass
    return bytes(out)


def surface(d, kind, surface_type, boundary_count, parts, count=None, level=1, cut=None, words=None):
    """A surface (18) or solid (19) and its components: component words (those after the word
    up to the end of the last component unless given), count, type, boundary count; `cut` keeps
    that many body bytes."""
    if words is None:
        words = sum(len(p) for p in parts) // 2 + 2
    body = word(words) + word(len(parts) if count is None else count) + bytes([surface_type, boundary_count])
    if cut is not None:
        body = body[:cut]
    return d.element(kind, level, body, []) + b"".join(parts)


def revolution(d):
    p1 = [(10000, 0, 0), (10000, 0, 5000), (5000, 0, 10000)]
    p2 = [(0, 10000, 0), (0, 10000, 5000), (0, 5000, 10000)]
    parts = [component(d, d.vertices(4, p1)), component(d, d.vertices(4, p2))]
    for x, _, z in p1:
        parts.append(component(d, d.arc((0, 0, z), x, x, 0, start=0, sweep=90), 4))
    return surface(d, 18, 1, 0, parts)


def projection(d, kind=19, surface_type=0, boundary_count=0, level=1):
    square = [(30000, 0, 0), (34000, 0, 0), (34000, 4000, 0), (30000, 4000, 0), (30000, 0, 0)]
    top = [(x, y, 5000) for x, y, _ in square]
    parts = [component(d, d.vertices(6, square)), component(d, d.vertices(6, top))]
    for a, b in zip(square[:4], top[:4]):
        parts.append(component(d, d.line(a, b), 4))
    return surface(d, kind, surface_type, boundary_count, parts, level=level)


def solids3d():
    d = Design(three_d=True)
    d.add(cone(d, (0, 0, 0), 4000, (0, 0, 8000), 0))
    d.add(cone(d, (20000, 0, 0), 3000, (20000, 6000, 0), 1500, rotation=QUARTER_ABOUT_X, flags=2))
    d.add(cone(d, (0, 20000, 0), 2000, (0, 20000, 3000), 2000, flags=0x8001))
    d.add(revolution(d))
    d.add(projection(d))
    d.add(projection(d, surface_type=8, level=2))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    return d.bytes()


def solids2d():
    d = Design(three_d=False)
    d.add(cone(d, (1000, 2000), 500, (3000, 2000), 250, rotation=30))
    d.add(d.line((0, 0), (1000, 1000)))
    return d.bytes()


def hostile():
    out = []
    d = Design(three_d=True)
    d.add(cone(d, (0, 0, 0), 4000, (0, 0, 8000), 0, cut=2 + 16 + 24 + 8 + 12))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_cut_cone.dgn", d.bytes()))

    d = Design(three_d=True)
    parts = [component(d, d.line((0, 0, 0), (1000, 0, 0))), component(d, d.line((0, 0, 0), (0, 1000, 0)), 4)]
    d.add(surface(d, 18, 0, 0, parts, count=9))
    out.append(("solids_past_end.dgn", bytes(d.out)))  # no end-of-design word either

    d = Design(three_d=True)
    d.add(surface(d, 19, 0, 0, parts, count=5))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_few_components.dgn", d.bytes()))

    d = Design(three_d=True)
    three = parts + [component(d, d.line((0, 0, 0), (0, 0, 1000)), 4)]
    d.add(surface(d, 18, 0, 9, three))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_boundaries.dgn", d.bytes()))

    d = Design(three_d=True)
    d.add(surface(d, 18, 0, 0, parts, words=2 + len(parts[0]) // 2))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_past_words.dgn", d.bytes()))

    d = Design(three_d=True)
    d.add(surface(d, 18, 0, 0, parts[:1], count=1, cut=4))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_short_surface.dgn", d.bytes()))

    d = Design(three_d=True)
    d.add(surface(d, 19, 0, 0, parts[:1], count=1, cut=2))
    d.add(d.line((0, 0, 0), (1000, 1000, 1000)))
    out.append(("solids_count_cut.dgn", d.bytes()))
    return out


def main(argv):
    return write_designs(argv, __doc__, lambda: [("solids3d.dgn", solids3d()), ("solids2d.dgn", solids2d())] + hostile())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
