#!/usr/bin/python3
"""Angular dimensions between two lines as ezdxf renders them (add_angular_dim_2l), written as a
table for the angular dimension test: vertices, leg directions, sweeps under 180 degrees and arc
radii inside and beyond the first leg's point, extension offsets and extensions 0 and no text.

Each row: the vertex x y, the first leg's point x y, its first offset (the arc's distance beyond
it), the second leg's point x y, then ezdxf's measured angle (radians), its arc's centre x y and
radius, all with 17 digits."""
import math
import sys

import ezdxf

OVERRIDE = {"dimexo": 0, "dimexe": 0, "dimtsz": 0, "dimasz": 0, "dimgap": 0}


def arc_of(dim):
    arcs = [e for e in dim.dimension.get_geometry_block() if e.dxftype() == "ARC"]
    if len(arcs) != 1:
        raise SystemExit(f"ezdxf drew {len(arcs)} arcs")
    return arcs[0]


def main(path):
    doc = ezdxf.new()
    msp = doc.modelspace()
    rows = []
    for vx, vy in ((0.0, 0.0), (3.5, -2.0), (-10.0, 7.25)):
        for first in (0.0, 30.0, 135.0, 250.0, -80.0):
            for sweep in (10.0, 90.0, 135.0, 179.0):
                for leg, radius in ((8.0, 5.0), (3.0, 6.5)):
                    a1, a2 = math.radians(first), math.radians(first + sweep)
                    u1, u2 = (math.cos(a1), math.sin(a1)), (math.cos(a2), math.sin(a2))
                    p1 = (vx + leg * u1[0], vy + leg * u1[1])
                    p2 = (vx + 1.5 * leg * u2[0], vy + 1.5 * leg * u2[1])
                    mid = (a1 + a2) / 2
                    base = (vx + radius * math.cos(mid), vy + radius * math.sin(mid))
                    dim = msp.add_angular_dim_2l(base=base, line1=((vx + u1[0], vy + u1[1]), p1),
                                                 line2=((vx + u2[0], vy + u2[1]), p2), text=" ",
                                                 override=OVERRIDE)
                    dim.render()
                    arc = arc_of(dim)
                    angle = math.radians(dim.dimension.get_measurement())
                    out = [vx, vy, *p1, radius - leg, *p2, angle, arc.dxf.center.x, arc.dxf.center.y,
                           arc.dxf.radius]
                    rows.append("\t".join(map(repr, out)))
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
