#!/usr/bin/python3
"""Cone, surface and solid designs through dgn-inspect as a user runs it.

  solid_tool_test.py DGN_INSPECT GEN_DIR

The generator's designs (solids_gen.py) rewritten byte for byte; drawn to a log whose cone rims
lie at their radii about their centres and are capped only when solid, whose projection is one
shell of 10 vertices (with two caps for the solid) and whose revolution's rings lie at the profile
points' distance from the axis (numpy); drawn to SVG (xmllint), PNG (ImageMagick) and PDF
(pdfinfo); exploded; the hostile design drawn within a time and memory bound with a warning per
body that makes none. With DGN_LOOK_DIR set the pictures are kept there.
"""

import os
import re
import resource
import sys
import unittest

import numpy as np

from tool_common import draws, run
import tool_common

INSPECT = None
GEN = None


def points_of(text):
    text = text.split(" faces=")[0]
    return np.array([[float(c) for c in p.split(",")]
                     for p in re.findall(r"\(([-0-9.e+]+,[-0-9.e+]+,[-0-9.e+]+)\)", text)])


def lines(text, what):
    return [l.strip() for l in text.splitlines() if l.strip().startswith(what)]


class Solids(tool_common.GeneratedDesigns):
    GENERATOR = "solids_gen"
    MAKE = "make_solids"

    def log_of(self, name):
        log = os.path.join(self.dir, name + ".gilog")
        r = run(INSPECT, "draw", "--log", log, self.design(name))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            return draws(f.read()), r.stderr.decode()

    def test_records_rewritten_byte_for_byte(self):
        for name, classes in (("cones.dgn", {"OdDgCone": len(self.gen.CONES)}),
                              ("solids.dgn", {"OdDgSurface": 3, "OdDgSolid": 2})):
            with self.subTest(name):
                r = run(INSPECT, "records", self.design(name), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                self.assertNotIn("rewrite differs", text)
                self.assertNotIn(b"shorter than", r.stderr)
                for cls, n in classes.items():
                    self.assertEqual(text.count("class=%s " % cls), n, cls)

    def test_cone_rims_and_caps(self):
        drawn, stderr = self.log_of("cones.dgn")
        self.assertEqual(stderr.count("warning"), 0, stderr)
        for i, (name, word, q, c1, r1, c2, r2) in enumerate(self.gen.CONES):
            with self.subTest(name):
                kind, text = drawn[0x6800 + i]
                self.assertEqual(kind, "OdDgCone")
                meshes, polygons = lines(text, "mesh "), lines(text, "polygon ")
                self.assertEqual(len(meshes), 1)
                self.assertEqual(len(polygons), 0 if word & 0x8000 else 2)
                v = points_of(meshes[0])
                half = len(v) // 2
                for rim, centre, radius in ((v[:half], c1, r1), (v[half:], c2, r2)):
                    d = np.linalg.norm(rim - np.array(centre, float), axis=1)
                    self.assertLess(np.abs(d - abs(radius)).max(), 1e-6)
                    # the rim's plane is across the axis: every radius vector is at right
                    # angles to the rotation's third column
                    w, x, y, z = q
                    axis = np.array([2 * (x * z - w * y), 2 * (w * x + y * z), w * w - x * x - y * y + z * z])
                    self.assertLess(np.abs((rim - np.array(centre, float)) @ axis).max(), 1e-6)

    def test_projection_and_revolution(self):
        drawn, stderr = self.log_of("solids.dgn")
        self.assertEqual(stderr.count("warning"), 0, stderr)
        surface, solid = drawn[0x7000][1], drawn[0x7010][1]
        self.assertEqual([s.split(" ")[1] for s in lines(surface, "shell ")], ["nv=10"])
        self.assertEqual([s.split(" ")[1] for s in lines(solid, "shell ")], ["nv=5", "nv=10", "nv=5"])
        # the end cap: the first square moved by the offset
        first = np.array(self.gen.PROJECTION["first"])
        end = points_of(lines(solid, "shell ")[2])
        self.assertLess(np.abs(end[:4] - (first + self.gen.PROJECTION["offset"])).max(), 1e-9)

        rev = self.gen.REVOLUTION
        a, u = np.array(rev["axis_point"]), np.array(rev["axis"])
        for handle in (0x7020, 0x7030):
            shells = lines(drawn[handle][1], "shell ")
            step = points_of(shells[1 if handle == 0x7030 else 0])
            n = len(first) + 1
            profile = step[:n]
            m = (len(step) - n) // n
            self.assertGreater(m, 2)
            self.assertEqual(len(step), n + n * m)
            for k, p in enumerate(profile):
                ring = step[n + k * m:n + (k + 1) * m]
                along = (ring - a) @ u
                dist = np.linalg.norm((ring - a) - np.outer(along, u), axis=1)
                p_dist = np.linalg.norm((p - a) - ((p - a) @ u) * u)
                self.assertLess(np.abs(dist - p_dist).max(), 1e-9)
                self.assertLess(np.abs(along - (p - a) @ u).max(), 1e-9)
        # the split surface: two shells, parted where its lines meet
        self.assertEqual(len(lines(drawn[0x7040][1], "shell ")), 2)

    def test_pictures(self):
        for name in ("cones.dgn", "solids.dgn"):
            for fmt in ("svg", "png", "pdf"):
                with self.subTest(name=name, fmt=fmt):
                    out = os.path.join(self.look or self.dir, "%s.%s" % (name[:-4], fmt))
                    r = run(INSPECT, "draw", "--" + fmt, out, self.design(name))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    if fmt == "svg":
                        self.assertEqual(run("xmllint", "--noout", out).returncode, 0)
                    elif fmt == "pdf":
                        info = run("pdfinfo", out)
                        self.assertEqual(info.returncode, 0, info.stderr)
                        self.assertRegex(info.stdout, rb"Pages:\s+1\n")
                    else:
                        # pixels that are not the background: the shapes show
                        r = run("convert", out, "-fill", "black", "+opaque", "#010203", "-format",
                                "%[fx:mean*w*h]", "info:")
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertGreater(float(r.stdout), 2000, name)

    def test_explode(self):
        r = run(INSPECT, "explode", self.design("cones.dgn"), "0x6800")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertIn("parts=6", text)
        self.assertEqual(text.count("OdDgArc3d"), 2)
        self.assertEqual(text.count("OdDgLine3d"), 4)
        self.assertIn("axes=4,4", text)
        r = run(INSPECT, "explode", self.design("solids.dgn"), "0x7030")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertEqual(text.count("OdDgShape3d"), 2)
        self.assertEqual(text.count("OdDgArc3d"), 4)

    def test_hostile_design_is_bounded(self):
        def limit():
            if not tool_common.sanitized(INSPECT):
                resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))

        log = os.path.join(self.dir, "hostile.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("solids_hostile.dgn"), preexec_fn=limit, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        stderr = r.stderr.decode()
        for handle in ("8010", "8020"):
            self.assertIn("h=%s (OdDgSurface): a revolved step with a sweep of no angle" % handle, stderr)
        for handle in ("8030", "8040", "8050"):
            self.assertIn("h=%s (OdDgSurface): its components make no body" % handle, stderr)
        with open(log) as f:
            drawn = draws(f.read())
        cols = int(re.search(r"cols=(\d+)", drawn[0x8000][1]).group(1))
        self.assertLessEqual(cols - 1, 4096)
        self.assertIn("shell nv=200000", drawn[0x8060][1])
        self.assertEqual(drawn[0x8100][0], "OdDgLine3d")
        self.assertIn("polyline", drawn[0x8100][1])


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
