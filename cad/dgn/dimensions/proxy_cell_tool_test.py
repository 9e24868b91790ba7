#!/usr/bin/python3
"""The generated proxy cell dimensions (dims_proxy.dgn) as a user meets them through dgn-inspect:
drawn to SVG and PNG, each F where its dimension puts it; exploded into the cell's lines; the
size dimensions without a proxy cell draw and explode through their kind. With DGN_LOOK_DIR set,
the pictures are kept there for a person to look at.

usage: proxy_cell_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import os
import re
import sys
import tempfile
import unittest

import dim_tool_testing as tool

INSPECT = None
GEN = None
TMP = None


def run(*args):
    return tool.run(INSPECT, *args)


class ProxyCellTool(unittest.TestCase):
    design = None

    @classmethod
    def setUpClass(cls):
        tool.make_designs(GEN, TMP)
        cls.design = os.path.join(TMP, "dims_proxy.dgn")

    def test_svg_shows_each_cell_where_its_dimension_puts_it(self):
        out = os.path.join(TMP, "dims_proxy.svg")
        r = run("draw", "--svg", out, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        tool.keep(out, "dims_proxy.svg")
        err = r.stderr.decode()
        # The five size dimensions without a proxy cell draw through their kind; LOOP's dimension
        # reaching LOOP is said once.
        self.assertEqual(err.count("not drawn:"), 0, err)
        self.assertEqual(err.count("a proxy cell that reaches itself"), 1, err)
        # After the page's clip: four Fs of two strokes each, the F whose rotation reads as 0 (two
        # strokes on one line), LOOP's line and the ruler line, then what the five size dimensions
        # draw.
        paths = re.findall(r' d="M([-\d.]+) ([-\d.]+) L([-\d.]+) ([-\d.]+)', open(out).read())[1:]
        self.assertGreater(len(paths), 12, paths)
        stems = [tuple(float(v) for v in p) for p in paths[0:8:2]]
        # Page units: the upright, scaled and mirrored Fs' stems are vertical, the turned one leans
        # 30 degrees; the scaled stem is twice as long as the plain one.
        plain, turned, scaled, mirrored = stems
        self.assertAlmostEqual(plain[0], plain[2], places=2)
        self.assertAlmostEqual(mirrored[0], mirrored[2], places=2)
        dx, dy = turned[2] - turned[0], turned[3] - turned[1]
        self.assertAlmostEqual(abs(dx) / abs(dy), 0.57735, places=3)  # tan 30
        self.assertAlmostEqual(scaled[3] - scaled[1], 2 * (plain[3] - plain[1]), places=2)

    def test_png_for_a_person(self):
        out = os.path.join(TMP, "dims_proxy.png")
        r = run("draw", "--png", out, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(os.path.getsize(out), 1000)
        tool.keep(out, "dims_proxy.png")

    def test_explode_gives_the_cell_placed(self):
        r = run("explode", self.design, "0x6102")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        # The F's line string comes out whole, placed at (60, 10); its bar, from (0, 5) to (4, 5),
        # turned 30 degrees about there.
        self.assertIn("parts=2", text)
        self.assertIn("OdDgLineString3d type=4 level=3 color=4 weight=0 style=0 vertices=3 first=60,10,0", text)
        self.assertIn("from=57.5,14.3301270189,0 to=60.9641016151,16.3301270189,0", text)
        # Without a usable proxy cell the size dimension explodes into what it draws.
        r = run("explode", self.design, "0x6105")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("parts=0", r.stdout.decode())


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        unittest.main(argv=sys.argv[:1], verbosity=2)
