#!/usr/bin/python3
"""Radius and diameter dimensions as ezdxf renders them, written as a table for the radial
dimension test (add_radius_dim and add_diameter_dim, text and arrows of size 0).

Each row: kind, centre x y, radius, angle (degrees), then ezdxf's measured value and the two end
points of its dimension line (x y each), all with 17 digits."""
import sys

import ezdxf

OVERRIDE = {"dimasz": 0, "dimgap": 0, "dimtsz": 0, "dimdle": 0, "dimtad": 0, "dimcen": 0}


def main(path):
    doc = ezdxf.new()
    msp = doc.modelspace()
    rows = []
    for centre in ((0.0, 0.0), (1.0, 2.0), (-35.5, 12.25), (1000.0, -2000.0)):
        for radius in (0.5, 5.0, 123.456):
            for angle in (0.0, 30.0, 90.0, 135.0, 200.0, -60.0):
                for kind, add in (("radius", msp.add_radius_dim), ("diameter", msp.add_diameter_dim)):
                    dim = add(center=centre, radius=radius, angle=angle, text=" ", override=OVERRIDE)
                    dim.render()
                    lines = [e for e in dim.dimension.get_geometry_block() if e.dxftype() == "LINE"]
                    if not lines:
                        raise SystemExit(f"ezdxf drew no line for {kind} {centre} {radius} {angle}")
                    line = lines[0]
                    rows.append("\t".join([kind, *map(repr, centre), repr(radius), repr(angle),
                                           repr(dim.dimension.get_measurement()), repr(line.dxf.start.x),
                                           repr(line.dxf.start.y), repr(line.dxf.end.x), repr(line.dxf.end.y)]))
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
