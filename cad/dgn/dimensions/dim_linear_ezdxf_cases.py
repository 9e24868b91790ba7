#!/usr/bin/python3
"""Linear dimensions between two points as ezdxf renders them, written as a table for the linear
dimension test: rotated dimensions (add_linear_dim) and aligned ones (add_aligned_dim), with
extension offsets and extensions 0 and no text.

Each row: kind, angle (radians), first offset (signed, along the extension lines from the first
point), p1 x y, p2 x y, then ezdxf's measured value and the end points of its first extension
line, its second extension line and its dimension line (x y each), all with 17 digits."""
import math
import sys

import ezdxf

OVERRIDE = {"dimexo": 0, "dimexe": 0, "dimtsz": 0, "dimdle": 0, "dimasz": 0, "dimgap": 0}


def lines(dim):
    return [e for e in dim.dimension.get_geometry_block() if e.dxftype() == "LINE"]


def row(kind, angle, offset, p1, p2, dim):
    dim.render()
    out = [kind, repr(angle), repr(offset), *map(repr, p1), *map(repr, p2), repr(dim.dimension.get_measurement())]
    found = lines(dim)
    if len(found) != 3:
        raise SystemExit(f"ezdxf drew {len(found)} lines for {kind} {p1} {p2}")
    for line in found:  # first extension line, second extension line, dimension line
        out += [repr(line.dxf.start.x), repr(line.dxf.start.y), repr(line.dxf.end.x), repr(line.dxf.end.y)]
    return "\t".join(out)


def main(path):
    doc = ezdxf.new()
    msp = doc.modelspace()
    rows = []
    pairs = [((1.0, 1.0), (7.0, 3.0)), ((-4.5, 2.25), (3.0, -6.0)), ((10.0, 10.0), (10.0, 25.0)),
             ((0.0, 0.0), (-8.0, 0.5)), ((2.0, -3.0), (2.0000001, 9.0))]
    for p1, p2 in pairs:
        for degrees in (0.0, 30.0, 90.0, 135.0, -60.0):
            angle = math.radians(degrees)
            # The dimension line passes through base; the offset is base's distance from p1
            # along the extension lines (the dimension's y axis).
            y = (-math.sin(angle), math.cos(angle))
            for offset in (5.0, -3.5):
                base = (p1[0] + y[0] * offset, p1[1] + y[1] * offset)
                dim = msp.add_linear_dim(base=base, p1=p1, p2=p2, angle=degrees, text=" ", override=OVERRIDE)
                rows.append(row("rotated", angle, offset, p1, p2, dim))
        # ezdxf's aligned dimension of the line 1e-7 off vertical lies 9e-8 from where exact
        # arithmetic puts it: that pair is compared as rotated dimensions only.
        if 0 < abs(p2[0] - p1[0]) < 1e-6:
            continue
        for distance in (2.0, -4.0):
            angle = math.atan2(p2[1] - p1[1], p2[0] - p1[0])
            dim = msp.add_aligned_dim(p1=p1, p2=p2, distance=distance, text=" ", override=OVERRIDE)
            rows.append(row("aligned", angle, distance, p1, p2, dim))
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
