#!/usr/bin/python3
"""Writes one V7 design mixing the newer element families into OUTDIR, as a new user meets them.

v7_mixed.dgn (2D, make_v7.py's units: 10000 units of resolution a master unit; view 0 shows the
design with dimensions displayed, as a user's design would) holds:
- a line from (10000, 10000) to (50000, 10000) (association id 101) and an arc of radius 10000
  about (80000, 20000) (association id 102);
- three dimensions: a size arrow along the line whose first point is associated to the line's
  start, with the text "40.00"; a radius of the arc (three points); an angle size about the arc's centre with
  its second point on the arc at 45 degrees;
- a multiline of three profiles and three points with breaks, its first point associated to the
  line at a quarter of its length;
- the shared cell definition BOLTM8 (two lines and an arc) and two instances of it: one scaled by
  2, one turned a quarter turn.

The elements are made by v7_dims_gen.py, v7_mlines_gen.py and v7_shcells_gen.py, the views by
v7_views_gen.py.

usage: v7_mixed_gen.py OUTDIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import v7_dims_gen as dims  # noqa: E402
import v7_mlines_gen as mlines  # noqa: E402
import v7_shcells_gen as shcells  # noqa: E402
from v7_views_gen import IDENTITY, ViewsDesign  # noqa: E402

LINE_ID = 101
ARC_ID = 102
# View 0 shown over the whole design with every level on and dimensions displayed (the view's
# 0x2000 bit); the other views stay unused.
VIEW_FLAGS = [0x0080 | 0x2000] + [0] * 7
VIEW_MASKS = [(1 << 64) - 1] + [0] * 7
VIEWS = [((0, 0, 0), (100000, 70000, 1), IDENTITY)] + [((0, 0, 0), (0, 0, 0), IDENTITY)] * 7


def mixed():
    d = ViewsDesign(False, VIEWS, VIEW_FLAGS, VIEW_MASKS)
    d.add(d.element(3, 1, d.coords((10000, 10000)) + d.coords((50000, 10000)), [(10000, 10000), (50000, 10000)],
                    links=dims.assoc_link(LINE_ID)))
    d.add(mlines.with_links(d.arc((80000, 20000), 10000, 10000, 0, start=0, sweep=90), dims.assoc_link(ARC_ID)))

    # A size arrow from the line's start (associated) to its end, its text on point 1.
    d.add(dims.dimension(d, 1, [dims.linear(LINE_ID, 0, 0, 1, offset=5000),
                                dims.plain(50000, 10000, offset=5000, text_offset=0, flags=0x0180)],
                         texts=b"40.00\0", assoc=201, box=[(10000, 10000), (50000, 15000)]))
    # The radius of the arc (centre, a point on the arc at 30 degrees, where its text goes; a radius
    # of two points has nowhere for its text and draws nothing) and an angle size about its centre,
    # point 1 on the arc.
    d.add(dims.dimension(d, 11, [dims.plain(80000, 20000), dims.plain(88660, 25000), dims.plain(84000, 35000)],
                         box=[(80000, 20000), (88660, 35000)]))
    d.add(dims.dimension(d, 5, [dims.plain(80000, 20000), dims.on_arc(ARC_ID, 45), dims.plain(80000, 30000)],
                         box=[(80000, 20000), (90000, 30000)]))

    # A multiline whose first point lies a quarter along the line; breaks on points 0 and 2.
    breaks0 = [(0b001, 0, 1000, 2000)]
    breaks2 = [(0b110, 0x4000, 500, 2500)]
    pts = [(mlines.on_segment(LINE_ID, 0, 1, 4), 1, breaks0), (mlines.plain(20000, 40000), 0, []),
           (mlines.plain(40000, 45000), 0, breaks2)]
    profiles = [(-1000, mlines.symbology(colour=3)), (0, mlines.symbology(colour=4)),
                (1000, mlines.symbology(colour=5))]
    d.add(mlines.multiline(d, pts, profiles, extent=[(19000, 10000), (41000, 46000)]))

    # BOLTM8 and two instances: scaled by 2, and turned a quarter turn.
    d.add(shcells.bolt(d))
    d.add(shcells.instance(d, b"BOLT", b"M8", (20000, 60000), [[2.0, 0.0], [0.0, 2.0]],
                           ((20000, 59400), (22600, 61000))))
    d.add(shcells.instance(d, b"BOLT", b"M8", (50000, 60000), [[0.0, -1.0], [1.0, 0.0]],
                           ((49500, 60000), (50000, 61300))))
    return d.bytes()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    with open(os.path.join(argv[1], "v7_mixed.dgn"), "wb") as f:
        f.write(mixed())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
