#!/usr/bin/python3
"""`dgn-inspect draw --png` and `dgn-inspect export` to PNG draw a 2D model's reference attachments
in the same layers: those ordered before the plan under its own drawing, the others over it.

  draw_layers_test.py DGN_INSPECT GENERATOR_DIR

The host's plan is one tall filled shape; two designs of one filled square each are attached to
it, half on it and half off, one by display priority under the plan and one over it. The plan
shows no open view, so that both roads fit the model's extents, each on its own page: the
drawing's box of ink is scaled onto the export's before they are laid over each other. Each
fill's colour is told apart in both pictures: of each colour's pixels (and of all the ink) at most
2 % may lie further than 2 pixels from the other picture's, both ways, the measure of
export_agreement_test.py.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest

import numpy
from PIL import Image

from export_agreement_test import SHARE, ink, stray
from measured import run

INSPECT = GEN = None
UORS = 10000
# Fill colours by palette index; the generators' palette gives index i the colour (i, 3i, 255 - i).
PLAN_FILL, UNDER_FILL, OVER_FILL = 40, 200, 240
# In metres: the plan's shape, and each attachment's square by its lower left corner and size.
PLAN = [(0, 0), (100, 0), (100, 160), (0, 160)]
SQUARE = 80, 60
UNDER_AT = (-30, 20)
OVER_AT = (50, 100)


def rgb(index):
    return index, (index * 3) & 0xFF, 255 - index


def fill_linkage(v8, color):
    return v8.user_linkage(65, struct.pack("<HHII", 8, 0, color, 0))


def layered_parts(out, tmp, priorities):
    """The plan's records and its control records (the attachments), the attached designs under.dgn
    and over.dgn written into the folder `out`, attached with the display priorities `priorities`
    (under's, over's)."""
    import make_v8 as v8
    import refs_gen
    w, h = SQUARE
    square = [(0, 0), (w, 0), (w, h), (0, h)]
    for name, color in (("under.dgn", UNDER_FILL), ("over.dgn", OVER_FILL)):
        refs_gen.design(v8, tmp, out, name, [v8.drawn_record(v8.SHAPE, 0xB11, 1, square, False, component=False,
                                                             linkages=fill_linkage(v8, color))],
                        [], 0x300, "Square")
    plan = [v8.drawn_record(v8.SHAPE, 0x2001, 3, PLAN, False, component=False, linkages=fill_linkage(v8, PLAN_FILL))]
    attachments = []
    for handle, name, at, priority in ((0x2500, "under.dgn", UNDER_AT, priorities[0]),
                                       (0x2501, "over.dgn", OVER_AT, priorities[1])):
        attachments += refs_gen.attachment_record(v8, handle, name, master=(at[0] * UORS, at[1] * UORS, 0.0),
                                                  priority=priority)
    return plan, attachments


def make_layered(target, priorities):
    """The host at `target` (the README's sample folder with the plan's records replaced), beside it
    the attached designs (layered_parts)."""
    import export_gen
    import make_v8 as v8
    tmp = tempfile.mkdtemp()
    try:
        plan, attachments = layered_parts(os.path.dirname(os.path.abspath(target)), tmp, priorities)
        root = f"{tmp}/host"
        export_gen.sample_folder(root)
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$1", v8.records_chunk(1, plan))
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, attachments))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def colored(pixels, color):
    """The pixels within a small distance of the colour."""
    return numpy.abs(pixels - numpy.array(color, dtype=numpy.int16)).max(axis=2) <= 12


def inked_box(path):
    """The picture's pixels (RGB) within the box of its ink."""
    rows, cols = numpy.nonzero(ink(path))
    box = (int(cols.min()), int(rows.min()), int(cols.max()) + 1, int(rows.max()) + 1)
    return Image.open(path).convert("RGB").crop(box)


def ink_of(picture):
    pixels = numpy.asarray(picture, dtype=numpy.int16)
    return numpy.abs(pixels - numpy.array((255, 255, 255), dtype=numpy.int16)).max(axis=2) > 8


class Layers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dgn-layers-")
        sys.path.insert(0, GEN)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_draw_layers_attachments_as_the_export_does(self):
        """Rows: one attachment under the plan and one over it; both over; both under. Where a
        square lies on the plan, the plan's fill shows for the one under and the square's for the
        one over, in the drawing as in the export."""
        rows = [("under_and_over", (-1, 1)), ("both_over", (1, 2)), ("both_under", (-2, -1))]
        for tag, priorities in rows:
            with self.subTest(row=tag):
                folder = os.path.join(self.dir, tag)
                os.makedirs(folder)
                design = os.path.join(folder, "host.dgn")
                make_layered(design, priorities)
                exported, drawn = os.path.join(folder, "export.png"), os.path.join(folder, "draw.png")
                r = run(INSPECT, "export", design, exported)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = run(INSPECT, "draw", "--png", drawn, design)
                self.assertEqual(r.returncode, 0, r.stderr)
                theirs = inked_box(exported)
                # Both fit the same extents: the boxes keep one shape.
                ours = inked_box(drawn)
                self.assertAlmostEqual(ours.size[0] / ours.size[1], theirs.size[0] / theirs.size[1], delta=0.02)
                ours = ours.resize(theirs.size, Image.NEAREST)
                masks = [("ink", ink_of(theirs), ink_of(ours))]
                a, b = numpy.asarray(theirs, dtype=numpy.int16), numpy.asarray(ours, dtype=numpy.int16)
                for name, color in (("plan", PLAN_FILL), ("under", UNDER_FILL), ("over", OVER_FILL)):
                    masks.append((name, colored(a, rgb(color)), colored(b, rgb(color))))
                for name, theirs, ours in masks:
                    # Every fill shows somewhere: each square reaches off the plan.
                    self.assertGreater(int(theirs.sum()), 1000, f"the export shows no {name}")
                    self.assertLessEqual(stray(ours, theirs), SHARE, f"{name} the drawing draws and the export does not")
                    self.assertLessEqual(stray(theirs, ours), SHARE, f"{name} the export draws and the drawing does not")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main()
