#!/usr/bin/python3
"""Hatch lines clipped by shapely, for the hatch tests and bench to compare against.

usage: hatch_check.py FILE
FILE: "loop x0 y0 x1 y1 ..." lines (the first the outer boundary, the others holes), then
"family angle spacing" lines, and an optional "origin x y" line. Every family's lines are those
at a whole multiple of the spacing from the origin ((0, 0) unless given) across them, over the region's span. Prints "total LENGTH" and "pieces N" (the
parts of positive length)."""

import math
import sys

from shapely.geometry import LineString, Polygon


def main(path):
    loops, families, ox, oy = [], [], 0.0, 0.0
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
    loops = [[(x - ox, y - oy) for x, y in loop] for loop in loops]
    region = Polygon(loops[0], loops[1:])
    total, pieces = 0.0, 0
    for angle, spacing in families:
        dx, dy = math.cos(angle), math.sin(angle)
        nx, ny = -dy, dx
        across = [x * nx + y * ny for loop in loops for x, y in loop]
        along = [x * dx + y * dy for loop in loops for x, y in loop]
        lo, hi = min(along) - 1.0, max(along) + 1.0
        for k in range(math.ceil(min(across) / spacing), math.floor(max(across) / spacing) + 1):
            s = k * spacing
            line = LineString([(nx * s + dx * lo, ny * s + dy * lo), (nx * s + dx * hi, ny * s + dy * hi)])
            cut = region.intersection(line)
            total += cut.length
            # Points where a line only touches a vertex are no pieces.
            pieces += sum(1 for g in getattr(cut, "geoms", [cut]) if not g.is_empty and g.length > 0)
    print(f"total {total:.17g}")
    print(f"pieces {pieces}")


if __name__ == "__main__":
    main(sys.argv[1])
