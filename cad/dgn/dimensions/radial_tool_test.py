#!/usr/bin/python3
"""The generated radial dimensions (dims_radial.dgn) as a user meets them through dgn-inspect:
drawn to PDF, where pdftotext reads every radius and diameter as the generator's own measuring
gives it, and drawn to SVG and PNG; the hostile ones (dims_radial_hostile.dgn) drawn to a log in
which every number is finite and every dimension is drawn or its skip told with its handle. With
DGN_LOOK_DIR set the pictures are kept there for a person to look at.

usage: radial_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import collections
import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import dim_tool_testing as tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import v8_designs  # noqa: E402

INSPECT = GEN = None


def run(*args):
    return tool.run(INSPECT, *args)


class RadialTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.designs = v8_designs.Designs(GEN)
        sys.path.insert(0, GEN)
        import dims_radial_gen
        cls.gen = dims_radial_gen

    @classmethod
    def tearDownClass(cls):
        cls.designs.close()

    def design(self, name):
        return os.path.join(self.designs.folder, name)

    def test_pdf_text_reads_every_radius_and_diameter(self):
        with tempfile.TemporaryDirectory() as tmp:
            pdf = os.path.join(tmp, "dims_radial.pdf")
            r = run("draw", "--pdf", pdf, self.design("dims_radial.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"not drawn", r.stderr)
            # Read in content order, so that a text along a slanted leader comes out whole.
            words = tool.pdf_text(pdf, raw=True).split()
            # Every value once, and nothing else on the page.
            expected = [v for v in self.gen.radial_values() if v is not None]
            self.assertEqual(collections.Counter(words), collections.Counter(expected))
            tool.keep(pdf, "dims_radial.pdf")

    def test_svg_and_png(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, paths = tool.draw_svg_and_png(self, INSPECT, self.design("dims_radial.dgn"), tmp, "dims_radial")
            # Circles, leaders, terminators, crosses and the glyphs: far more than the 19 dimensions.
            self.assertGreater(len(paths), 60)
            self.assertIsNone(tool.NOT_FINITE.search(ET.tostring(root).decode()))

    def test_hostile_log_is_finite_and_tells_each_dimension(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hostile.gilog")
            r = run("draw", "--log", out, self.design("dims_radial_hostile.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            err = r.stderr.decode()
            with open(out) as f:
                log = f.read()
            self.assertIsNone(tool.NOT_FINITE.search(log), log[:2000])
            self.assertNotIn("error code=", log)
            handles = ["%X" % (self.gen.RADIAL_HOSTILE_HANDLE + i) for i in range(len(self.gen.radial_hostile_cases()))]
            for w in [w for w in err.splitlines() + log.splitlines() if "dimension h=" in w]:
                self.assertTrue(any("h=%s " % h in w for h in handles), w)
            for h in handles:
                with self.subTest(h):
                    self.assertIn("h=%s " % h, log)
            png = os.path.join(tmp, "hostile.png")
            r = run("draw", "--png", png, self.design("dims_radial_hostile.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertGreater(os.path.getsize(png), 100)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
