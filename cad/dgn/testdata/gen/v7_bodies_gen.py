#!/usr/bin/python3
"""Writes one 3D V7 design of tags, a reference attachment, B-splines, a cone and a solid into
OUTDIR, as a new user meets them, with the small plan it attaches beside it.

v7_bodies.dgn (3D, make_v7.py's units: 10000 units of resolution a master unit; view 0 a top view
over everything, every level on) holds, placed apart:
- the tag set "PART" (key 101) with NAME (text, default "none") and COUNT (32-bit, default 1);
- a line from (0, 0, 0) to (30000, 0, 0) (association id 201) carrying the tags NAME "Bracket"
  and COUNT 42, their origins associated with the line at a quarter and at three quarters of its
  length and lifted 3000 above it (the texts hang below their origins);
- an attachment (5/9) of "v7_bodies_plan.dgn", file number 1, master origin (0, 40000, 0), scale 1,
  every level on, clipped 1000 around where the plan lands; a reference order of 1;
- an open order 4 B-spline curve of 5 poles in space over x 40000 to 80000 (v7_bsplines_gen's
  poles, x halved);
- a rational order 3 by 3 B-spline surface of 4 by 4 poles over x 90000 to 120000, y 0 to 30000,
  with one interior knot each way, its weights and a boundary;
- a cone of two radii (4000 and 1000) turned a quarter about x, its centres (50000, 40000, 0) and
  (50000, 52000, 0);
- a solid of projection from the square (70000, 40000) (76000, 46000) at z 0 to the same square moved
  by (3000, 3000) at z 6000, with its four rule lines.

v7_bodies_plan.dgn (2D): a line from (0, 0) to (20000, 0), one from (0, 10000) to (20000, 10000) and
one from (0, 0) to (20000, 10000); the attachment puts them at y 40000 to 50000 of the design.

The elements are made by v7_tags_gen.py, v7_refs_gen.py, v7_bsplines_gen.py and v7_solids_gen.py,
the views by v7_views_gen.py.

usage: v7_bodies_gen.py OUTDIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import v7_bsplines_gen as bsplines  # noqa: E402
import v7_refs_gen as refs  # noqa: E402
import v7_solids_gen as solids  # noqa: E402
import v7_tags_gen as tags  # noqa: E402
from make_v7 import Design  # noqa: E402
from v7_views_gen import IDENTITY, ViewsDesign  # noqa: E402

LINE_ID = 201
PLAN = "v7_bodies_plan.dgn"
# View 0 looks down the z axis over the whole design (x -10000 to 130000, y -10000 to 60000) with
# every level on; the other views stay unused.
VIEW_FLAGS = [0x0080] + [0] * 7
VIEW_MASKS = [(1 << 64) - 1] + [0] * 7
VIEWS = [((-10000, -10000, -20000), (140000, 70000, 40000), IDENTITY)] + [((0, 0, 0), (0, 0, 0), IDENTITY)] * 7

# The curve's poles with x halved, so that it ends before the surface.
CURVE_POLES = [(40000 + x // 2, y, z) for x, y, z in bsplines.SPACE_POLES]
SURFACE_ROWS = [[(90000 + x, y, z) for x, y, z in row] for row in bsplines.SURFACE_ROWS]
SQUARE = [(70000, 40000, 0), (76000, 40000, 0), (76000, 46000, 0), (70000, 46000, 0), (70000, 40000, 0)]
LIFT = (3000, 3000, 6000)
# The attachment's clip, in the design's coordinates: a margin of 1000 around the plan.
PLAN_CLIP = [(-1000, 39000), (21000, 39000), (21000, 51000), (-1000, 51000), (-1000, 39000)]


def plan():
    d = Design(False)
    d.add(d.line((0, 0), (20000, 0)))
    d.add(d.line((0, 10000), (20000, 10000)))
    d.add(d.line((0, 0), (20000, 10000)))
    return d.bytes()


def projection(d):
    """A solid of projection (type 19, surface type 0): the square, the square lifted, four rules."""
    top = [(x + LIFT[0], y + LIFT[1], z + LIFT[2]) for x, y, z in SQUARE]
    parts = [solids.component(d, d.vertices(6, SQUARE)), solids.component(d, d.vertices(6, top))]
    for a, b in zip(SQUARE[:4], top[:4]):
        parts.append(solids.component(d, d.line(a, b), 4))
    return solids.surface(d, 19, 0, 0, parts)


def bodies():
    d = ViewsDesign(True, VIEWS, VIEW_FLAGS, VIEW_MASKS)
    d.add(tags.tag_set(d, b"PART", [tags.definition(b"NAME", 1, tags.TEXT, b"none", b"Name?"),
                                    tags.definition(b"COUNT", 2, tags.LONG, 1)], key=tags.SET_KEY))
    d.add(d.element(3, 1, d.coords((0, 0, 0)) + d.coords((30000, 0, 0)), [(0, 0, 0), (30000, 0, 0)],
                    links=tags.association_link(LINE_ID)))
    d.add(tags.tag(d, tags.SET_KEY, 1, tags.TEXT, b"Bracket", tags.vertex_origin(LINE_ID, 0, 1, 4), (7500, 3000, 0),
                   offset=(0, 3000, 0), size=2000))
    d.add(tags.tag(d, tags.SET_KEY, 2, tags.LONG, 42, tags.vertex_origin(LINE_ID, 0, 3, 4), (22500, 3000, 0),
                   offset=(0, 3000, 0), size=2000))

    d.add(refs.reference(d, PLAN.encode(), 1, master_origin=(0, 40000, 0), clip=PLAN_CLIP))
    d.add(refs.reference_order([1]))

    d.add(bsplines.curve(d, CURVE_POLES, order=4))
    d.add(bsplines.surface(d, SURFACE_ROWS, 3, 3, u_knots=[0.4], v_knots=[0.5], weights=bsplines.SURFACE_WEIGHTS,
                           boundaries=[(1, bsplines.BOUNDARY)], level=2))

    d.add(solids.cone(d, (50000, 40000, 0), 4000, (50000, 52000, 0), 1000, rotation=solids.QUARTER_ABOUT_X, flags=2))
    d.add(projection(d))
    return d.bytes()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, data in (("v7_bodies.dgn", bodies()), (PLAN, plan())):
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
