#!/usr/bin/python3
"""B-spline surface designs through dgn-inspect as a user runs it.

  bspline_surface_tool_test.py DGN_INSPECT GEN_DIR

The generator's surface designs (bspline_surface_designs.py) rewritten byte for byte; drawn to a
log of one shell with vertex normals per surface whose vertices lie on scipy's evaluation of the
stored surface; drawn to SVG (xmllint), PNG (ImageMagick) and PDF (pdfinfo); the trimmed surfaces
exploded into rule curves and boundary line strings; the hostile design drawn within a time and
memory bound with one warning for the surface that does not build. With DGN_LOOK_DIR set the
pictures are kept there.
"""

import os
import re
import resource
import shutil
import sys
import unittest

import numpy as np
from scipy.interpolate import BSpline

from tool_common import draws, run
import tool_common

INSPECT = None
GEN = None


def shell_points(text):
    verts = re.search(r"shell nv=(\d+) verts=(\S+)", text)
    pts = re.findall(r"\(([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\)", verts.group(2))
    return int(verts.group(1)), np.array([[float(c) for c in p] for p in pts])


def stored_surface(surface, samples=121):
    """scipy's evaluation of an untrimmed open generator surface on a dense grid (master units)."""
    name, uflags, vflags, poles, ku, kv, weights, boundaries, hole = surface
    k, l = (uflags & 0x1F) + 2, (vflags & 0x1F) + 2
    P = np.array(poles, dtype=float)
    nu, nv = P.shape[:2]
    W = np.array(weights, dtype=float) if weights else np.ones((nu, nv))

    def knots(stored, n, order):
        if stored:
            return np.array([0.0] * order + list(stored) + [1.0] * order)
        return np.array([0.0] * order + [i / (n - order + 1) for i in range(1, n - order + 1)] + [1.0] * order)

    tu, tv = knots(ku, nu, k), knots(kv, nv, l)
    H = np.concatenate([P * W[..., None], W[..., None]], axis=2)
    s = np.linspace(0, 1, samples)
    Bu = BSpline(tu, np.eye(nu), k - 1)(s)
    Bv = BSpline(tv, np.eye(nv), l - 1)(s)
    A = np.einsum("sa,abc,tb->stc", Bu, H, Bv).reshape(-1, 4)
    return A[:, :3] / A[:, 3:4]


class Surfaces(tool_common.GeneratedDesigns):
    GENERATOR = "bspline_surface_designs"
    MAKE = "make_surfaces"

    def test_records_rewritten_byte_for_byte(self):
        r = run(INSPECT, "records", self.design("bsurfaces.dgn"), "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertNotIn("rewrite differs", text)
        self.assertEqual(text.count("class=OdDgBSplineSurface"), len(self.gen.SURFACES))
        # The 400-point hole as three boundary records.
        self.assertEqual(text.count("class=OdDgBSplineBoundary"), 1 + 2 + 3)

    def test_drawn_as_shells_on_the_stored_surfaces(self):
        log = os.path.join(self.dir, "surfaces.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("bsurfaces.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"does not build", r.stderr)
        with open(log) as f:
            drawn = draws(f.read())
        for i, surface in enumerate(self.gen.SURFACES):
            with self.subTest(surface[0]):
                kind, text = drawn[0x7000 + 0x100 * i]
                self.assertEqual(kind, "OdDgBSplineSurface")
                self.assertIn("vertexNormals=", text)
                n, pts = shell_points(text)
                self.assertGreater(n, 100)
                if surface[1] & 0x100:
                    continue  # the closed tube: its own check is scipy's in the C++ test
                truth = stored_surface(surface) * 1.0
                size = np.linalg.norm(truth.max(axis=0) - truth.min(axis=0))
                for p in pts[:: max(1, len(pts) // 150)]:
                    self.assertLess(np.min(np.linalg.norm(truth - p, axis=1)), 0.02 * size)

    def test_pictures(self):
        stem = "bsurfaces"
        for ext in ("svg", "png", "pdf"):
            with self.subTest(ext):
                out = os.path.join(self.dir, "%s.%s" % (stem, ext))
                r = run(INSPECT, "draw", "--" + ext, out, self.design("bsurfaces.dgn"))
                self.assertEqual(r.returncode, 0, r.stderr)
                if ext == "svg":
                    self.assertEqual(run("xmllint", "--noout", out).returncode, 0)
                elif ext == "png":
                    info = run("identify", "-format", "%w %h %k", out).stdout.decode().split()
                    self.assertGreater(int(info[2]), 2, info)
                else:
                    self.assertEqual(run("pdfinfo", out).returncode, 0)
                if self.look:
                    shutil.copy(out, os.path.join(self.look, os.path.basename(out)))

    def test_explode_gives_rule_curves_and_boundaries(self):
        for index, boundaries in ((0, 0), (3, 1), (4, 2)):
            with self.subTest(self.gen.SURFACES[index][0]):
                r = run(INSPECT, "explode", self.design("bsurfaces.dgn"), hex(0x7000 + 0x100 * index))
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                parts = int(re.search(r"parts=(\d+)", text).group(1))
                curves = len(re.findall(r"^  OdDgBSplineCurve3d ", text, re.M))
                lines = len(re.findall(r"^  OdDgLineString3d ", text, re.M))
                self.assertGreater(curves, 15)
                self.assertEqual(lines, boundaries)
                self.assertEqual(parts, curves + lines)
                if self.look:
                    with open(os.path.join(self.look, "bsurfaces-explode-%d.txt" % index), "w") as f:
                        f.write(text)

    def test_hostile_design_drawn_within_bounds(self):
        bound = not tool_common.sanitized(INSPECT)

        def limit():
            if bound:
                resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))

        log = os.path.join(self.dir, "hostile.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("bsurfaces_hostile.dgn"), timeout=120, preexec_fn=limit)
        self.assertEqual(r.returncode, 0, r.stderr)
        err = r.stderr.decode()
        self.assertEqual(err.count("does not build"), 1, err)  # the decreasing knots
        # The trim of 100000 points makes a mesh past the drawing's budget: left out, said once.
        self.assertEqual(err.count("a drawing takes: not drawn"), 1, err)
        with open(log) as f:
            drawn = draws(f.read())
        self.assertIn("polyline n=2", drawn[0xF300][1])
        for h in (0x9000, 0xF000, 0xF100):
            self.assertIn("shell nv=", drawn[h][1], hex(h))
        self.assertNotIn("shell nv=", drawn[0x9100][1])
        r = run(INSPECT, "records", self.design("bsurfaces_hostile.dgn"), "--rewrite", timeout=120, preexec_fn=limit)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("rewrite differs", r.stdout.decode())
        r = run(INSPECT, "explode", self.design("bsurfaces_hostile.dgn"), "0xF200", timeout=60, preexec_fn=limit)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"does not explode: Invalid input", r.stderr)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    del sys.argv[1:]
    unittest.main()
