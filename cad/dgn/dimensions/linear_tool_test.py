#!/usr/bin/python3
"""The generated linear dimensions (dims_linear.dgn) as a user meets them through dgn-inspect:
listed with each segment's value, drawn to PDF where pdftotext reads every value as the listing
and the generator's own measuring give it, and drawn to SVG and PNG. With DGN_LOOK_DIR set the
pictures are kept there for a person to look at.

usage: linear_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import collections
import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import dim_tool_testing as tool

INSPECT = None
FIXTURES = None


def run(*args):
    return tool.run(INSPECT, *args)


class LinearTool(unittest.TestCase):
    def design(self):
        return os.path.join(FIXTURES, "dims_linear.dgn")

    def expected(self):
        return [v for values in dims_gen.linear_values() for v in values]

    def test_listing_shows_each_segment_value(self):
        r = run("dimensions", self.design())
        self.assertEqual(r.returncode, 0, r.stderr)
        shown = re.findall(r'^  text segment=\d+ kind=4 value=\S+ value="([^"]*)"$', r.stdout.decode(), re.M)
        self.assertEqual(shown, self.expected())

    def test_pdf_text_reads_every_value(self):
        with tempfile.TemporaryDirectory() as tmp:
            pdf = os.path.join(tmp, "dims_linear.pdf")
            r = run("draw", "--pdf", pdf, self.design())
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"skipped", r.stderr)
            words = tool.pdf_text(pdf).split()
            # Every value once for each segment that shows it, and nothing else on the page.
            self.assertEqual(collections.Counter(words), collections.Counter(self.expected()))
            tool.keep(pdf, "dims_linear.pdf")

    def test_svg_and_png(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, paths = tool.draw_svg_and_png(self, INSPECT, self.design(), tmp, "dims_linear")
            # Lines, terminators and the glyphs of the texts: far more than the 13 dimensions.
            self.assertGreater(len(paths), 100)
            text = ET.tostring(root).decode()
            self.assertNotIn("nan", text.lower())


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    import dims_gen
    import make_v8
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = os.path.join(tmp, "out")
        work = os.path.join(tmp, "work")
        os.makedirs(FIXTURES)
        os.makedirs(work)
        make_v8.make_dimensions(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
