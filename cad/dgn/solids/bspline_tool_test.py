#!/usr/bin/python3
"""B-spline curve designs through dgn-inspect as a user runs it.

  bspline_tool_test.py DGN_INSPECT GEN_DIR

The generator's curve designs (bspline_gen.py) rewritten byte for byte; drawn to a log whose open
curves are the kit's NURBS records of the stored poles, whose closed curves are polygons (2D) or
shells (3D) of samples that scipy's evaluation of the stored curve puts on the curve, and whose
chain passes through its curve; drawn to SVG (xmllint), PNG (ImageMagick) and PDF (pdfinfo);
a curve exploded into a line string; the hostile design drawn within a time and memory bound with
one warning per curve left out. With DGN_LOOK_DIR set the pictures are kept there.
"""

import os
import re
import resource
import shutil
import sys
import tempfile
import unittest

import numpy as np
from scipy.interpolate import BSpline

from tool_common import draws, run
import tool_common

INSPECT = None
GEN = None


def points_of(text):
    return [tuple(float(c) for c in p.split(",")) for p in re.findall(r"\(([-0-9.e]+,[-0-9.e]+,[-0-9.e]+)\)", text)]


def stored_curve(curve, is3d):
    """scipy's evaluation of a generator curve in master units, as the log has them."""
    import bspline_gen
    name, flags, points, knots, weights = curve
    k = (flags & 0x1F) + 2
    P = np.array(bspline_gen.pts3(points, is3d), dtype=float)
    n = len(P)
    W = np.array(weights if weights else [1.0] * n)
    if flags & 0x100:
        s = [0.0] + list(knots) + [1.0] if knots else list(range(n + 1))
        p = s[-1] - s[0]
        t = [s[n + 1 - k + i] - p for i in range(k - 1)] + s + [s[l] + p for l in range(1, k)]
        P = np.vstack([P, P[:k - 1]])
        W = np.concatenate([W, W[:k - 1]])
    elif knots:
        t = [0.0] * k + list(knots) + [1.0] * k
    else:
        t = [0.0] * k + list(range(1, n - k + 1)) + [float(n - k + 1)] * k
    spline = BSpline(np.array(t, float), np.hstack([P * W[:, None], W[:, None]]), k - 1, extrapolate=False)
    us = np.linspace(t[k - 1], t[len(P)], 20001)
    h = spline(us)
    return h[:, :3] / h[:, 3:4]


class Curves(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, GEN)
        import make_v8
        import bspline_gen
        cls.gen = bspline_gen
        cls.dir = tempfile.mkdtemp()
        work = tempfile.mkdtemp()
        bspline_gen.make_bsplines(make_v8, cls.dir, work)
        shutil.rmtree(work)
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)

    def design(self, name):
        return os.path.join(self.dir, name)

    def test_records_rewritten_byte_for_byte(self):
        for name in ("bsplines.dgn", "bsplines3d.dgn"):
            with self.subTest(name):
                r = run(INSPECT, "records", self.design(name), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                self.assertNotIn("rewrite differs", text)
                self.assertGreaterEqual(text.count("class=OdDgBSplineCurve"), len(self.gen.CURVES) + 1)
                self.assertIn("class=OdDgBSplineKnots", text)
                self.assertIn("class=OdDgBSplineWeights", text)

    def test_drawn_on_the_stored_curves(self):
        for name, is3d in (("bsplines.dgn", False), ("bsplines3d.dgn", True)):
            log = os.path.join(self.dir, name + ".gilog")
            r = run(INSPECT, "draw", "--log", log, self.design(name))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"B-spline", r.stderr)
            with open(log) as f:
                drawn = draws(f.read())
            for i, curve in enumerate(self.gen.CURVES):
                with self.subTest(name=name, curve=curve[0]):
                    kind, text = drawn[0x5000 + 0x10 * i]
                    self.assertTrue(kind.startswith("OdDgBSplineCurve"), kind)
                    if curve[1] & 0x100:
                        self.assertIn("shell" if is3d else "polygon", text)
                        truth = stored_curve(curve, is3d)
                        size = np.linalg.norm(truth.max(axis=0) - truth.min(axis=0))
                        for p in points_of(text.split("shell" if is3d else "polygon", 1)[1])[:200]:
                            self.assertLess(np.min(np.linalg.norm(truth - np.array(p), axis=1)), 1e-3 * size)
                    else:
                        self.assertIn("nurbs degree=%d" % ((curve[1] & 0x1F) + 1), text)
            # The chain of a line and a curve: one polyline from the line's start through the curve.
            kind, text = drawn[0x5800]
            self.assertEqual(kind, "OdDgComplexString")
            line = re.search(r"polyline n=(\d+)", text)
            self.assertIsNotNone(line, text)
            pts = points_of(text[line.start():])
            self.assertGreater(len(pts), 10)
            self.assertEqual(pts[0][:2], (0.0, 20.0))
            self.assertAlmostEqual(pts[-1][0], 20.0, delta=1e-9)
            self.assertAlmostEqual(pts[-1][1], 22.0, delta=1e-9)

    def test_pictures(self):
        for name in ("bsplines.dgn", "bsplines3d.dgn"):
            stem = os.path.splitext(name)[0]
            for ext in ("svg", "png", "pdf"):
                with self.subTest(name=name, ext=ext):
                    out = os.path.join(self.dir, "%s.%s" % (stem, ext))
                    r = run(INSPECT, "draw", "--" + ext, out, self.design(name))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    if ext == "svg":
                        self.assertEqual(run("xmllint", "--noout", out).returncode, 0)
                    elif ext == "png":
                        info = run("identify", "-format", "%w %h %k", out).stdout.decode().split()
                        self.assertGreater(int(info[2]), 2, info)  # more than the page and one colour
                    else:
                        self.assertEqual(run("pdfinfo", out).returncode, 0)
                    if self.look:
                        shutil.copy(out, os.path.join(self.look, os.path.basename(out)))

    def test_explode_gives_a_line_string(self):
        r = run(INSPECT, "explode", self.design("bsplines.dgn"), "0x5000")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"parts=1\n  OdDgLineString2d .* vertices=\d+ first=0,0")
        r = run(INSPECT, "explode", self.design("bsplines.dgn"), "0x5020")
        self.assertRegex(r.stdout.decode(), r"OdDgShape2d .* hole=0 vertices=\d+")

    def test_hostile_design_drawn_within_bounds(self):
        # A sanitized build reserves its shadow memory up front, which no address-space limit
        # allows: there the sanitizer is the bound.
        bound = not tool_common.sanitized(INSPECT)

        def limit():
            if bound:
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        log = os.path.join(self.dir, "hostile.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("bsplines_hostile.dgn"), timeout=60, preexec_fn=limit)
        self.assertEqual(r.returncode, 0, r.stderr)
        err = r.stderr.decode()
        # The curve over the refused pole record, the decreasing knots, the zero weights (NaN
        # read as 0.0) and the curve without poles: one warning each.
        self.assertEqual(err.count("does not build"), 4, err)
        with open(log) as f:
            drawn = draws(f.read())
        self.assertIn("polyline n=2", drawn[0x6100][1])
        r = run(INSPECT, "records", self.design("bsplines_hostile.dgn"), "--rewrite", timeout=60, preexec_fn=limit)
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertIn("class=OdDgProxyElement", text)  # the pole record of 2^32 - 1 poles
        # The weights stored as NaN read as 0.0 and go back in their stored bytes: no record
        # differs or says a repair of its reals.
        self.assertEqual(text.count("rewrite differs"), 0, text)
        self.assertEqual(text.count("written as 0 (NaN, infinite or denormal as read)"), 0, text)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    del sys.argv[1:]
    unittest.main()
