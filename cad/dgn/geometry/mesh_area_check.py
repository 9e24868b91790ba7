#!/usr/bin/python3
"""Checks a quad grid's drawing against its rows with shapely: the union of the cells of the kit
mesh the recorder logged, projected on z = 0, has the area of the union of the grid's own quads
(relative difference at most 1e-9).

usage: mesh_area_check.py FILE
  lines "row x0 y0 x1 y1 ..." per grid row, then the recorder's log holding one mesh record."""

import re
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union


def cells(points, rows, cols):
    out = []
    for r in range(rows - 1):
        for c in range(cols - 1):
            quad = [points[r * cols + c], points[r * cols + c + 1], points[(r + 1) * cols + c + 1],
                    points[(r + 1) * cols + c]]
            out.append(Polygon(quad).buffer(0))
    return out


def main():
    grid, log = [], ""
    for line in open(sys.argv[1]):
        if line.startswith("row "):
            v = [float(x) for x in line.split()[1:]]
            grid.append(list(zip(v[0::2], v[1::2])))
        else:
            log += line
    m = re.search(r"mesh rows=(\d+) cols=(\d+) verts=(\S+)", log)
    if not m:
        sys.exit("no mesh in the log")
    rows, cols = int(m.group(1)), int(m.group(2))
    verts = [tuple(float(c) for c in t.split(",")[:2]) for t in re.findall(r"\(([^()]*)\)", m.group(3))]
    drawn = unary_union(cells(verts, rows, cols)).area
    expected = unary_union(cells([p for row in grid for p in row], len(grid), len(grid[0]))).area
    if len(verts) != rows * cols or abs(drawn - expected) > 1e-9 * expected:
        sys.exit("drawn area %r, the grid's %r (%d points of %d x %d)" % (drawn, expected, len(verts), rows, cols))


if __name__ == "__main__":
    main()
