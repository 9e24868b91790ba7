#!/usr/bin/python3
"""Hatch lines clipped by shapely, for the hatch tests and bench to compare against.

usage: hatch_check.py FILE
FILE: "loop x0 y0 x1 y1 ..." lines (the first the outer boundary, the others holes), then
"family angle spacing" lines, "dashed angle bx by ox oy [dash ...]" lines (a hatch definition's
line: through the base point b and through b + k * offset for every whole k, its dashes repeating
from each line's own point; a dash of 0 or more is drawn, a negative one is a gap), and an
optional "origin x y" line. Every family's lines are those at a whole multiple of the spacing from
the origin ((0, 0) unless given) across them, over the region's span; a dashed line's base point
is taken from the origin. The region is shapely's polygon, closed: a line along an edge keeps it.
Prints "total LENGTH" and "pieces N" (the parts of positive length)."""

import math
import sys

from shapely.geometry import LineString, Point, Polygon


def direction(angle):
    """The unit vector at the angle, exact where it lies along an axis (where cos and sin leave a
    hair for 0)."""
    dx, dy = math.cos(angle), math.sin(angle)
    return (0.0 if abs(dx) < 1e-15 else dx), (0.0 if abs(dy) < 1e-15 else dy)


def count_pieces(region, line):
    """The line's pieces of positive length in the region, each as long as it runs on: shapely
    splits a piece where it passes a vertex of the region, and the lines' own sines leave a hair
    of a gap where a line passes a corner, so pieces less than 1e-9 apart are one. Points where a
    line only touches a vertex are no pieces, nor are the hairs (below 1e-9) where it passes a
    corner outside."""
    cut = region.intersection(line)
    spans = sorted(sorted((line.project(Point(g.coords[0])), line.project(Point(g.coords[-1]))))
                   for g in getattr(cut, "geoms", [cut]) if g.geom_type == "LineString" and g.length > 1e-9)
    pieces, reach = 0, -math.inf
    for a, b in spans:
        if a > reach + 1e-9:
            pieces += 1
        reach = max(reach, b)
    return pieces


def dashed_lines(region, loops, angle, base, offset, dashes):
    """The length and pieces of one hatch definition line's dashes inside the region."""
    dx, dy = direction(angle)
    nx, ny = -dy, dx
    if math.hypot(*offset) <= 1e-10:
        offset = (1.0, 0.0)
    across = offset[0] * nx + offset[1] * ny
    if abs(across) <= 1e-10:
        # Along the lines: they step across by the offset's length and shift along by all of it.
        length = math.hypot(*offset)
        offset = (nx * length + offset[0], ny * length + offset[1])
        across = length
    if dashes and all(d < 0 for d in dashes):
        return 0.0, 0
    points = [(x - base[0], y - base[1]) for loop in loops for x, y in loop]
    s = [x * nx + y * ny for x, y in points]
    t = [x * dx + y * dy for x, y in points]
    tlo, thi = min(t) - 1.0, max(t) + 1.0
    period = sum(abs(d) for d in dashes)
    ks = sorted(k / across for k in (min(s), max(s)))
    total, pieces = 0.0, 0
    for k in range(math.floor(ks[0]) - 1, math.ceil(ks[1]) + 2):
        # The line's own point, where its dashes start, and its place along the lines.
        px, py = base[0] + k * offset[0], base[1] + k * offset[1]
        along = k * (offset[0] * dx + offset[1] * dy)
        drawn = []
        if period <= 1e-10:
            drawn.append((tlo - along, thi - along))
        else:
            m = math.floor((tlo - along) / period) - 1
            while along + m * period <= thi:
                at = m * period
                for d in dashes:
                    if d > 0:  # dots have no length
                        drawn.append((at, at + d))
                    at += abs(d)
                m += 1
        for a, b in drawn:
            line = LineString([(px + dx * a, py + dy * a), (px + dx * b, py + dy * b)])
            total, pieces = total + region.intersection(line).length, pieces + count_pieces(region, line)
    return total, pieces


def main(path):
    loops, families, dashed, ox, oy = [], [], [], 0.0, 0.0
    for line in open(path, encoding="ascii"):
        words = line.split()
        if not words:
            continue
        if words[0] == "loop":
            v = [float(w) for w in words[1:]]
            loops.append(list(zip(v[0::2], v[1::2])))
        elif words[0] == "origin":
            ox, oy = float(words[1]), float(words[2])
        elif words[0] == "family":
            families.append((float(words[1]), float(words[2])))
        elif words[0] == "dashed":
            dashed.append([float(w) for w in words[1:]])
    loops = [[(x - ox, y - oy) for x, y in loop] for loop in loops]
    region = Polygon(loops[0], loops[1:])
    total, pieces = 0.0, 0
    for angle, spacing in families:
        dx, dy = direction(angle)
        nx, ny = -dy, dx
        across = [x * nx + y * ny for loop in loops for x, y in loop]
        along = [x * dx + y * dy for loop in loops for x, y in loop]
        lo, hi = min(along) - 1.0, max(along) + 1.0
        for k in range(math.ceil(min(across) / spacing), math.floor(max(across) / spacing) + 1):
            s = k * spacing
            line = LineString([(nx * s + dx * lo, ny * s + dy * lo), (nx * s + dx * hi, ny * s + dy * hi)])
            total, pieces = total + region.intersection(line).length, pieces + count_pieces(region, line)
    for angle, bx, by, offx, offy, *dashes in dashed:
        t, p = dashed_lines(region, loops, angle, (bx - ox, by - oy), (offx, offy), dashes)
        total, pieces = total + t, pieces + p
    print(f"total {total:.17g}")
    print(f"pieces {pieces}")


if __name__ == "__main__":
    main(sys.argv[1])
