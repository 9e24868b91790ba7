#!/usr/bin/python3
"""dgn-inspect on the B-spline designs of v7_bsplines_gen.py as a program: each curve that
`draw --svg` strokes lies on scipy's B-spline through the generator's poles, knots and weights
(the values as the file stores them, over 2147483647), and reaches along all of it, within the
drawing's deviation; the sound designs load with no warning, the hostile ones with status 4 and
the line after their runs kept; `v7 rewrite` writes every design back byte for byte, and GDAL reads
each rewrite as its original.

usage: bsplines_tool_test.py DGN_INSPECT GENERATOR
"""

import importlib.util
import os
import re
import resource
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from scipy.interpolate import BSpline

INSPECT = GENERATOR = None
DEADLINE = 120
UORS_PER_MASTER = 10000.0
SCALE = 2147483647
# The page's points lie on the curve up to the page's three decimals; between them the chords
# stay within half a point of it (a point is about 1/36 of a master unit on these drawings).
ON_CURVE_PT = 0.01
TOLERANCE_PT = 0.5


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, text=True, timeout=DEADLINE)
    return r.returncode, r.stdout, r.stderr


def ogrinfo(path):
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], capture_output=True, text=True, timeout=DEADLINE)
    return r.stdout


def generator():
    spec = importlib.util.spec_from_file_location("v7_bsplines_gen", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def stored(v):
    """A knot or weight as the file holds it."""
    return int(v * SCALE) / SCALE


def master(poles):
    """Poles in the drawing's coordinates: master units from the design's global origin."""
    return np.array([[p[0] / UORS_PER_MASTER, p[1] / UORS_PER_MASTER] for p in poles])


def curve_points(poles, order, knots=(), weights=None, closed=False, samples=4000):
    """Points of the B-spline as scipy evaluates it: clamped ends with the interior knots given
    (uniform when none), or a closed curve of uniform knots through its poles wrapped around."""
    p = master(poles)
    n, k = len(p), order
    w = np.array([stored(x) for x in weights]) if weights else np.ones(n)
    if closed:
        p = np.vstack([p, p[:k - 1]])
        w = np.concatenate([w, w[:k - 1]])
        t = np.arange(-(k - 1), n + k, dtype=float)
        lo, hi = 0.0, float(n)
    else:
        inner = [stored(x) for x in knots] if knots else list(np.arange(1, n - k + 1) / (n - k + 1))
        t = np.array([0.0] * k + inner + [1.0] * k)
        lo, hi = 0.0, 1.0
    homogeneous = np.column_stack([p * w[:, None], w])
    s = BSpline(t, homogeneous, k - 1)(np.linspace(lo, hi, samples))
    return s[:, :2] / s[:, 2:]


def stroked_paths(svg):
    """The stroked paths of the page, each as an array of points in page units."""
    out = []
    for m in re.finditer(r'<path fill="none" stroke="[^"]*"[^>]* d="([^"]*)"', svg):
        v = [float(x) for x in re.findall(r"-?[0-9.]+", m.group(1))]
        out.append(np.array(v).reshape(-1, 2))
    return out


def page_mapping(log):
    """Model to page: the view's target and field over its rectangle, from the drawing log."""
    m = re.search(r"target=\(([-0-9.e]+),([-0-9.e]+),[^)]*\) up=\([^)]*\) field=\(([-0-9.e]+),([-0-9.e]+)\)"
                  r".* rect=\(0,0,(\d+),(\d+)\)", log)
    tx, ty, fw, fh, width, height = (float(x) for x in m.groups())
    scale = width / fw
    return lambda q: np.column_stack([(q[:, 0] - (tx - fw / 2)) * scale, (q[:, 1] - (ty - fh / 2)) * scale]), scale


def farthest(a, b):
    """The largest distance from a point of `a` to the polyline through the points of `b`."""
    p, q = b[:-1][None, :, :], b[1:][None, :, :]
    x = a[:, None, :]
    d = q - p
    t = np.clip(((x - p) * d).sum(axis=2) / np.maximum((d * d).sum(axis=2), 1e-300), 0.0, 1.0)
    nearest = p + t[:, :, None] * d
    return np.sqrt(((x - nearest) ** 2).sum(axis=2)).min(axis=1).max()


class BSplines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=DEADLINE)
        cls.gen = generator()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_drawn_curves_lie_on_scipys(self):
        self.maxDiff = None
        svg_path, log_path = self.path("b.svg"), self.path("b.gilog")
        rc, _, err = run("draw", "--svg", svg_path, self.path("bsplines2d.dgn"))
        self.assertEqual(rc, 0, err)
        rc, _, err = run("draw", "--log", log_path, self.path("bsplines2d.dgn"))
        self.assertEqual(rc, 0, err)
        with open(svg_path) as f:
            paths = stroked_paths(f.read())
        with open(log_path) as f:
            to_page, scale = page_mapping(f.read())
        g = self.gen
        expected = [
            ("open, order 4", curve_points(g.OPEN_POLES, 4)),
            ("rational, order 3", curve_points(g.RATIONAL_POLES, 3, weights=g.RATIONAL_WEIGHTS)),
            ("closed, order 4", curve_points(g.CLOSED_POLES, 4, closed=True)),
            ("order 3 with knots", curve_points(g.KNOT_POLES, 3, knots=g.KNOTS)),
        ]
        # The four curves, then the line.
        self.assertEqual(len(paths), len(expected) + 1)
        for (what, points), drawn in zip(expected, paths):
            with self.subTest(what):
                theirs = to_page(points)
                self.assertGreater(len(drawn), 8)
                # Every drawn point on the curve, and the curve nowhere far from the drawing.
                self.assertLess(farthest(drawn, theirs), ON_CURVE_PT)
                self.assertLess(farthest(theirs[::10], drawn), TOLERANCE_PT)
        # Against the uniform knots an order 3 curve would have without its knot element: the
        # stored knots make a visibly other curve, so the check above holds them.
        uniform = to_page(curve_points(g.KNOT_POLES, 3))
        self.assertGreater(farthest(paths[3], uniform), 5 * TOLERANCE_PT)

    def test_sound_designs_load_without_warnings(self):
        for name, counts in [("bsplines2d.dgn", ["type=27 subtype=0 count=4", "type=3 subtype=0 count=1"]),
                             ("bsplines3d.dgn", ["type=27 subtype=1 count=1", "type=24 subtype=0 count=1"])]:
            with self.subTest(name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")
                for c in counts:
                    self.assertIn("  elements " + c + "\n", out)

    def test_hostile_designs_keep_the_line_after_them(self):
        cases = [("bspline_no_poles.dgn", "counts more than it holds", "type=3 subtype=0 count=1"),
                 ("bspline_no_rows.dgn", "a B-spline surface without pole rows", "type=3 subtype=1 count=1"),
                 ("bspline_past.dgn", "counts more than it holds", "type=3 subtype=1 count=1")]
        for name, warning, line in cases:
            with self.subTest(name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 4, err)
                self.assertIn(warning, err)
                self.assertIn("  elements " + line + "\n", out)

    def test_cut_runs_are_kept_and_told(self):
        # The headers cut before their counts are left out of the conversion, the surface whose
        # rows disagree with its u count converts cut to it; both told, the line kept.
        rc, out, err = run("load", self.path("bspline_cut.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertIn("a B-spline curve header cut short before its counts: left out (2 repairs in all)", err)
        self.assertIn("counts more than it holds", err)
        for c in ["type=24 subtype=0 count=1", "type=3 subtype=1 count=1"]:
            self.assertIn("  elements " + c + "\n", out)
        self.assertNotIn("type=27", out)
        rc, out, err = run("v7", "records", self.path("bspline_cut.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertIn("records=5 3d=1\n", out)
        # A pole element without the complex bit ends its curve's run: read as its own element.
        with open(self.path("bsplines2d.dgn"), "rb") as f:
            data = bytearray(f.read())
        self.assertEqual((data[1582] & 0x80, data[1583] & 0x7F), (0x80, 21))
        data[1582] &= 0x7F
        loose = self.path("bsplines2d_loose_poles.dgn")
        with open(loose, "wb") as f:
            f.write(data)
        rc, out, err = run("v7", "records", loose)
        self.assertEqual(rc, 4, err)
        self.assertIn("records=7 ", out)
        self.assertEqual(out.count("\ntype=21 "), 1)

    def test_claimed_boundaries_allocate_nothing(self):
        # 2000 surface headers each claiming 65535 boundaries and holding none: read in well
        # under 1 GB of address space.
        g = self.gen
        d = g.Design(True)
        for _ in range(2000):
            d.add(g.surface(d, [], 3, 3, boundary_count=65535))
        path = self.path("bspline_boundaries.dgn")
        with open(path, "wb") as f:
            f.write(d.bytes())
        limit = 1 << 30
        with open(INSPECT, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        # A sanitizer build reserves its shadow memory up front, which no address-space limit
        # allows: there the peak resident size is the measure.
        with tempfile.TemporaryFile() as out:
            child = subprocess.Popen([INSPECT, "v7", "records", path], stdout=out, stderr=subprocess.DEVNULL,
                                     preexec_fn=None if sanitized else
                                     lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
            try:
                _, status, usage = os.wait4(child.pid, 0)
            finally:
                child.returncode = 0  # reaped by wait4
            out.seek(0)
            listing = out.read().decode()
        self.assertEqual(os.waitstatus_to_exitcode(status), 4)
        self.assertIn("records=2001 ", listing)
        if sanitized:
            self.assertLess(usage.ru_maxrss * 1024, limit)

    def test_rewrite_is_byte_for_byte_and_reads_in_gdal_as_the_original(self):
        for name in ["bsplines2d.dgn", "bsplines3d.dgn", "bspline_plane.dgn", "bspline_chain.dgn",
                     "bspline_no_poles.dgn", "bspline_no_rows.dgn", "bspline_past.dgn", "bspline_cut.dgn"]:
            with self.subTest(name):
                out = self.path("re_" + name)
                rc, stdout, err = run("v7", "rewrite", self.path(name), out)
                self.assertIn(rc, (0, 4), err)
                self.assertTrue(stdout.startswith("rewrite "), stdout)
                with open(self.path(name), "rb") as f:
                    original = f.read()
                with open(out, "rb") as f:
                    again = f.read()
                # The elements as they were; the end word, then zeros to a block of 512.
                self.assertEqual(again[:len(original)], original)
                self.assertEqual(len(again) % 512, 0)
                self.assertEqual(ogrinfo(out).replace(out, "X"), ogrinfo(self.path(name)).replace(self.path(name), "X"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(1)
    INSPECT, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
