"""dwg_patterns.dgn (2D, master units of 10000 UORs): areas hatched by hatch definitions (pattern
linkages of dashed lines, lengths in UORs, base points from the model's origin).

DASHED: a region cell of an outer rectangle and two holes, its definition a dashed line at
0.3 rad stepping by (0.5, 1.1) and a whole line across it stepping by (-1.7, 0). EDGES: the same
region on whole units, its dashed lines at 0 rad two units apart, so that lines run along the
outline's and the holes' edges. SHAPE: a shape of its own with a dash-dot definition at 45 degrees.
"""

import math
import struct

OUTER = [(0, 0), (60, 0), (60, 40), (0, 40)]
HOLES = [[(10, 10), (25, 10), (25, 30), (10, 30)], [(35, 10), (50, 10), (50, 30), (35, 30)]]
# (angle, base, offset, dashes) in master units.
REGIONS = {
    "DASHED": dict(handle=0x4800, at=(0.25, 0.25), color=4,
                   lines=[(0.3, (1.5, -2.0), (0.5, 1.1), [2.0, -1.0]),
                          (0.3 + math.pi / 2, (0.0, 0.0), (-1.7, 0.0), [])]),
    "EDGES": dict(handle=0x4900, at=(80, 0), color=2, lines=[(0.0, (0.0, 0.0), (0.0, 2.0), [2.0, -0.5])]),
}
SHAPE = dict(handle=0x4A00, at=(160, 0), size=40, color=3,
             lines=[(math.pi / 4, (0.0, 0.0), (-1.0, 1.0), [3.0, -0.5, 0.0, -0.5])])


def moved(points, at):
    return [(x + at[0], y + at[1]) for x, y in points]


def dwg_linkage(v8, lines):
    u = v8.UORS
    body = struct.pack("<IH", 0x4000, len(lines))
    for angle, base, offset, dashes in lines:
        body += v8.hatch_line(angle, (base[0] * u, base[1] * u), (offset[0] * u, offset[1] * u),
                              [d * u for d in dashes])
    return v8.user_linkage(32040, body)


def records(v8):
    out = []
    for name, r in REGIONS.items():
        outer, holes = moved(OUTER, r["at"]), [moved(h, r["at"]) for h in HOLES]
        everything = outer + [p for h in holes for p in h]
        out.append(v8.drawn_cell(r["handle"], name, outer[0], 1 + len(holes), False, everything, color=r["color"],
                                 linkages=dwg_linkage(v8, r["lines"])))
        out.append(v8.drawn_record(v8.SHAPE, r["handle"] + 1, 3, outer, False))
        for i, hole in enumerate(holes):
            out.append(v8.drawn_record(v8.SHAPE, r["handle"] + 2 + i, 3, hole, False, props=0x8000))
    s = SHAPE["size"]
    square = moved([(0, 0), (s, 0), (s, s), (0, s)], SHAPE["at"])
    out.append(v8.drawn_record(v8.SHAPE, SHAPE["handle"], 3, square, False, color=SHAPE["color"], component=False,
                               linkages=dwg_linkage(v8, SHAPE["lines"])))
    return out


def make(out, tmp, v8):
    name = "dwg_patterns.dgn"
    root = f"{tmp}/{name}"
    v8.geometry_folder(root, False, graphic=records(v8))
    v8.pack_folder(root, f"{out}/{name}")
