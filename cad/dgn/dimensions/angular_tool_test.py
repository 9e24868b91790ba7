#!/usr/bin/python3
"""The generated angular dimensions as a user meets them through dgn-inspect.

dims_angular.dgn drawn to PDF, where pdftotext reads the arc lengths of the arc-size dimensions
as the generator's geometry gives them (and, once the angle text class is built, the angles of
the others: the check switches itself on when dgn-inspect stops saying that class is missing),
and to SVG and PNG with every dimension's arcs or extension lines in it. dims_angular_hostile.dgn
drawn to a log: every number finite, every dimension drawn or skipped with its handle told, each
drawing's size bounded by its points. With DGN_LOOK_DIR set the pictures are kept there.

usage: angular_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import collections
import math
import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import dim_tool_testing as tool

INSPECT = GEN = FOLDER = None


def run(*args):
    return tool.run(INSPECT, *args)


def segments(case):
    """Each segment's (angle in radians, distance from the vertex to its first leg) as the
    generator's points give them: chained segments start at the previous point, stacked ones at
    point 1; a reversed sweep measures the other way round."""
    import dims_angular_gen as gen
    _, _, points, _, _, _, second, header = case[:8]
    v = points[0]
    out = []
    leg = points[1]
    for p in points[2:]:
        a = math.atan2(p[1] - v[1], p[0] - v[0]) - math.atan2(leg[1] - v[1], leg[0] - v[0])
        a %= 2 * math.pi
        if header & gen.REVERSE:
            a = 2 * math.pi - a
        out.append((a, math.hypot(leg[0] - v[0], leg[1] - v[1])))
        if not second & gen.STACKED:
            leg = p
    return out


class AngularTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, GEN)
        import dims_angular_gen
        import dims_gen
        cls.gen, cls.dims_gen = dims_angular_gen, dims_gen
        cls.design = os.path.join(FOLDER, "dims_angular.dgn")
        cls.hostile = os.path.join(FOLDER, "dims_angular_hostile.dgn")

    def test_pdf_text_reads_the_values(self):
        with tempfile.TemporaryDirectory() as tmp:
            pdf = os.path.join(tmp, "dims_angular.pdf")
            r = run("draw", "--pdf", pdf, self.design)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"skipped", r.stderr)
            tool.keep(pdf, "dims_angular.pdf")
            # In the order the page draws them: a turned text comes apart into pieces otherwise.
            raw = tool.pdf_text(pdf, raw=True)
        page = "".join(raw.split())
        lengths, angles = [], []
        for case in self.gen.angular_cases():
            shown_as_angle = case[4] & self.gen.ANGLE
            for angle, leg in segments(case):
                if shown_as_angle:
                    angles.append(angle)
                else:
                    # The arc's length at the first leg's distance, two decimals, zeros dropped.
                    lengths.append(self.dims_gen._decimals(angle * leg, 2))
        self.assertEqual(len(lengths), 4)
        for value, n in collections.Counter(lengths).items():
            self.assertEqual(page.count(value), n, (value, page))
        # Each angle as the dimension shows it: four decimals at most, zeros dropped, a degree sign.
        self.assertNotIn(b"is not built yet", r.stderr)
        self.assertEqual(len(angles), 12)
        shown = collections.Counter(self.dims_gen._decimals(math.degrees(a), 4) + "\u00b0" for a in angles)
        for value, n in shown.items():
            self.assertEqual(page.count(value), n, (value, page))

    def test_svg_and_png(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, paths = tool.draw_svg_and_png(self, INSPECT, self.design, tmp, "dims_angular")
            self.assertGreater(len(paths), 40)
            self.assertNotIn("nan", ET.tostring(root).decode().lower())
            log = os.path.join(tmp, "dims_angular.gilog")
            r = run("draw", "--log", log, self.design)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                text = f.read()
        drawn = tool.dimensions_of(text)
        for i, case in enumerate(self.gen.angular_cases()):
            with self.subTest(case[0]):
                h = "%X" % (self.gen.ANGULAR_HANDLE + i)
                # At least its two extension lines a segment.
                self.assertGreaterEqual(drawn.get(h, [0])[0], 2 * len(segments(case)))
        # The arc-size dimensions draw their arcs: one a segment, three dimensions, four segments.
        self.assertGreaterEqual(text.count("circularArc "), 4)

    def test_hostile_log_is_finite_and_tells_each_dimension(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hostile.gilog")
            r = run("draw", "--log", out, self.hostile)
            self.assertEqual(r.returncode, 0, r.stderr)
            for kind in ("svg", "png"):
                pic = os.path.join(tmp, "hostile." + kind)
                self.assertEqual(run("draw", "--" + kind, pic, self.hostile).returncode, 0)
                self.assertGreater(os.path.getsize(pic), 100)
                tool.keep(pic, "dims_angular_hostile." + kind)
            with open(out) as f:
                log = f.read()
        err = r.stderr.decode()
        self.assertIsNone(re.search(r"(^|[^A-Za-z])-?(nan|inf)", log, re.I), log[:2000])
        self.assertIsNone(re.search(r"(^|[^A-Za-z])-?(nan|inf)", err, re.I), err)
        self.assertNotIn("error code=", log)
        cases = self.gen.angular_hostile_cases()
        handles = ["%X" % (self.gen.ANGULAR_HOSTILE_HANDLE + i) for i in range(len(cases))]
        warnings = [w for w in err.splitlines() if "dimension h=" in w]
        for w in warnings:
            self.assertTrue(any("h=%s " % h in w for h in handles), w)
        drawn = tool.dimensions_of(log)
        for case, h in zip(cases, handles):
            with self.subTest(case[0]):
                self.assertIn(h, drawn, "never drawn")
                records, vertices = drawn[h]
                if records == 0:
                    self.assertEqual(sum(1 for w in warnings if "h=%s " % h in w and "not drawn" in w), 1, warnings)
                # A few lines, arcs, terminators and texts a segment: a drawing that grows with
                # the square of the points breaks this long before it takes long.
                n = len(case[2]) - 2
                self.assertLessEqual(records, 16 * n + 8)
                self.assertLessEqual(vertices, 64 * n + 32)
        self.assertGreater(sum(1 for r, _ in drawn.values() if r > 0), 8)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
    import v8_designs  # noqa: E402
    with v8_designs.Designs(GEN) as folder:
        FOLDER = folder
        unittest.main(argv=[sys.argv[0]], verbosity=2)
