#!/usr/bin/python3
"""The generated ordinate, note and label-line dimensions (dims_ordinate.dgn, dims_note.dgn and
dims_ordinate_hostile.dgn) as a user meets them through dgn-inspect: drawn to PDF, where
pdftotext reads every ordinate's value as the generator's table gives it; drawn to SVG and PNG;
the hostile design drawn to a log whose every number is finite, each dimension drawn or skipped
with its handle told, its size bounded by its points. With DGN_LOOK_DIR set the pictures are kept
there for a person to look at.

usage: ordinate_tool_test.py DGN-INSPECT GENERATOR_DIR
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
GEN = None
FIXTURES = None


def run(*args):
    return tool.run(INSPECT, *args)


class OrdinateTool(unittest.TestCase):
    def test_pdf_text_reads_every_ordinate(self):
        with tempfile.TemporaryDirectory() as tmp:
            pdf = os.path.join(tmp, "dims_ordinate.pdf")
            r = run("draw", "--pdf", pdf, os.path.join(FIXTURES, "dims_ordinate.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"warning", r.stderr)
            words = tool.pdf_text(pdf).split()
            expected = [t for case in dims_ordinate_gen.ordinate_cases() for t in case[-1]]
            # Every value once for each point that shows it, and nothing else on the page.
            self.assertEqual(collections.Counter(words), collections.Counter(expected))
            tool.keep(pdf, "dims_ordinate.pdf")

    def test_pictures(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in ("dims_ordinate", "dims_note", "dims_ordinate_hostile"):
                with self.subTest(name):
                    for kind in ("svg", "png", "pdf"):
                        out = os.path.join(tmp, "%s.%s" % (name, kind))
                        r = run("draw", "--" + kind, out, os.path.join(FIXTURES, name + ".dgn"))
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertGreater(os.path.getsize(out), 100)
                        tool.keep(out, os.path.basename(out))
                    root = ET.parse(os.path.join(tmp, name + ".svg")).getroot()
                    self.assertIsNone(tool.NOT_FINITE.search(ET.tostring(root).decode()))
                    paths = [e for e in root.iter() if e.tag.endswith("path")]
                    # Lines, leaders and terminators: more than one path a dimension.
                    self.assertGreater(len(paths), 8)
                    with open(os.path.join(tmp, name + ".png"), "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_hostile_log_is_finite_and_tells_each_dimension(self):
        cases = dims_ordinate_gen.hostile_cases()
        handles = ["%X" % (dims_ordinate_gen.HOSTILE_HANDLE + i) for i in range(len(cases))]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hostile.gilog")
            r = run("draw", "--log", out, os.path.join(FIXTURES, "dims_ordinate_hostile.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            err = r.stderr.decode()
            with open(out) as f:
                log = f.read()
        self.assertIsNone(tool.NOT_FINITE.search(log), log[:2000])
        self.assertIsNone(tool.NOT_FINITE.search(err), err)
        self.assertNotIn("error code=", log)
        drawn = tool.dimensions_of(log)
        warnings = [w for w in err.splitlines() + log.splitlines() if "dimension h=" in w]
        for w in warnings:
            self.assertTrue(any("h=%s " % h in w for h in handles), w)
        for (name, kind, points, *_), h in zip(cases, handles):
            with self.subTest(name):
                self.assertIn(h, drawn, "never drawn")
                records, vertices = drawn[h]
                if records == 0 and len(points) > 1 + (kind == 16):
                    self.assertTrue(any("h=%s " % h in w and "not drawn" in w for w in warnings), warnings)
                # A line and a text a point: a drawing that grows with the square of the points
                # breaks this long before it takes long.
                self.assertLessEqual(records, 4 * len(points) + 8)
                self.assertLessEqual(vertices, 8 * len(points) + 40)
        # The 255 stacked ordinates: each point its line and its text.
        self.assertGreaterEqual(drawn[handles[0]][0], 2 * 255)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    import dims_ordinate_gen  # noqa: E402
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs  # noqa: E402
    with v8_designs.Designs(GEN, timeout=300) as folder:
        FIXTURES = folder
        unittest.main(argv=sys.argv[:1], verbosity=2)
