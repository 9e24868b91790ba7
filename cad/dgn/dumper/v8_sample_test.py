#!/usr/bin/python3
"""GDAL's test designs through dgn-inspect and cadkit-render as a user runs them.

  v8_sample_test.py DGN_INSPECT CADKIT_RENDER TESTDATA_DGN_DIR

GDAL's V8 sample draws its text and its filled shape in the true colours the design stores
(255,200,150 and 200,255,150: ImageMagick's histogram of our PNG, and the drawing log's colour of
each element), draws its two closed B-spline curves (a one-face shell in 3D, a polygon in 2D) and
says once per kind what it did not draw; GDAL's V7
designs and Debian's V7 seed files are named as V7 designs not converted yet; every exit status is
the one the usage text gives.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
RENDER = None
DATA = None
SEEDS = ("/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn")
TEXT_RGB = (255, 200, 150)
FILL_RGB = (200, 255, 150)


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=120)


def histogram(png):
    """{(r, g, b): pixels} of a PNG as ImageMagick reads it."""
    out = run("convert", png, "-format", "%c", "histogram:info:-").stdout.decode()
    counts = {}
    for m in re.finditer(r"^\s*(\d+): \((\d+),(\d+),(\d+)", out, re.M):
        counts[(int(m.group(2)), int(m.group(3)), int(m.group(4)))] = int(m.group(1))
    return counts


class V8Sample(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.sample = os.path.join(DATA, "test_dgnv8.dgn")

    def test_true_colours_drawn_as_stored(self):
        png = os.path.join(self.dir, "v8.png")
        r = run(INSPECT, "draw", "--png", png, self.sample)
        self.assertEqual(r.returncode, 0, r.stderr)
        counts = histogram(png)
        # Glyphs and the fill cover many pixels each; white (the old fallback) covers almost none.
        self.assertGreater(counts.get(TEXT_RGB, 0), 1000, sorted(counts.items(), key=lambda kv: -kv[1])[:5])
        self.assertGreater(counts.get(FILL_RGB, 0), 1000, sorted(counts.items(), key=lambda kv: -kv[1])[:5])
        self.assertLess(counts.get((255, 255, 255), 0), 5000)
        # The log names which element carries which colour: the 2D text 0x28 and the filled 2D
        # shape 0x46, as the design's true-colour table gives them.
        log = os.path.join(self.dir, "v8.gilog")
        r = run(INSPECT, "draw", "--log", log, self.sample)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            text = f.read()
        text_draw = text[text.index("draw OdDgText2d h=28 "):]
        self.assertIn("set trueColor C2:FFC896", text_draw[:text_draw.index("\n  draw ")])
        shape_draw = text[text.index("draw OdDgShape2d h=46 "):]
        self.assertIn("set secondaryTrueColor C2:C8FF96", shape_draw[:shape_draw.index("\n  draw ")])
        # The same colours through cadkit-render from the log.
        again = os.path.join(self.dir, "again.png")
        r = run(RENDER, log, again)
        self.assertEqual(r.returncode, 0, r.stderr)
        counts = histogram(again)
        self.assertGreater(counts.get(TEXT_RGB, 0), 1000)
        self.assertGreater(counts.get(FILL_RGB, 0), 1000)

    def test_what_is_not_drawn_is_said_once_per_kind(self):
        r = run(INSPECT, "draw", "--log", os.path.join(self.dir, "skip.gilog"), self.sample)
        self.assertEqual(r.returncode, 0, r.stderr)
        err = r.stderr.decode()
        skipped = re.findall(r"warning: not drawn: (\d+) ([^\n]+)", err)
        self.assertNotIn("B-spline curves", [kind for _, kind in skipped], err)
        self.assertEqual(len(skipped), len({kind for _, kind in skipped}), err)
        with open(os.path.join(self.dir, "skip.gilog")) as f:
            text = f.read()
        for handle, primitive in (("3B", "shell"), ("3C", "polygon")):
            drawn = text[text.index("draw OdDgBSplineCurve%sd h=%s " % ("3" if primitive == "shell" else "2", handle)):]
            self.assertIn("\n    %s nv=" % primitive if primitive == "shell" else "\n    polygon n=",
                          drawn[:drawn.index("\n  end")])


class V7Designs(unittest.TestCase):
    def test_v7_designs_load_through_the_v7_reader(self):
        designs = [os.path.join(DATA, n) for n in ("smalltest.dgn", "knot_oob.dgn")]
        designs += [s for s in SEEDS if os.path.exists(s)]
        for design in designs:
            for command in (["load"], ["draw", "--png", os.devnull], ["levels"], ["attributes"]):
                with self.subTest(design=os.path.basename(design), command=command[0]):
                    r = run(INSPECT, *command, design)
                    # 4 for the seed without an end-of-design word.
                    self.assertIn(r.returncode, (0, 4), r.stderr)
                    self.assertNotIn(b"DU_Raz7OD", r.stderr)


class ExitStatuses(unittest.TestCase):
    def test_statuses_are_the_usage_texts(self):
        usage = run(INSPECT, "--help")
        self.assertEqual(usage.returncode, 0)
        self.assertIn(b"exit status: 0 read, 1 usage, 2 unreadable file", usage.stdout)
        sample = os.path.join(DATA, "test_dgnv8.dgn")
        cases = [
            ([], 1),
            (["no-such-command"], 1),
            (["draw", "--gif", os.devnull, sample], 1),
            (["load"], 1),
            (["load", os.path.join(DATA, "missing.dgn")], 2),
            (["load", sample], 0),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                self.assertEqual(run(INSPECT, *args).returncode, status)
        # A V7 design now converts: the commands that read a design read it (0, nothing to warn of);
        # those that list V8 storages and records find none and say it is a V7 design (2).
        v7 = os.path.join(DATA, "smalltest.dgn")
        said = b"smalltest.dgn: a V7 design, which has no V8 storages or records"
        cases = [
            (["load", v7], 0, None),
            (["draw", "--png", os.devnull, v7], 0, None),
            (["export", v7, os.path.join(tempfile.gettempdir(), "v7_status.svg")], 0, None),
            (["levels", v7], 0, None),
            (["texts", v7], 0, None),
            (["fonts", v7], 0, None),
            (["v7", "records", v7], 0, None),
            (["records", v7], 2, said),
            (["records", v7, "--rewrite"], 2, said),
            (["tree", v7], 2, said),
            (["linkages", v7], 2, said),
            (["models", v7], 2, said),
            (["records", os.path.join(DATA, "LICENSE.GDAL.txt")], 2, b"compound file error 3"),
        ]
        for args, status, err in cases:
            with self.subTest(args=args):
                r = run(INSPECT, *args)
                self.assertEqual(r.returncode, status, r.stderr)
                if err is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertIn(err, r.stderr)
        render = run(RENDER, "--help")
        self.assertEqual((render.returncode, render.stderr), (0, b""))
        self.assertIn(b"usage: cadkit-render", render.stdout)
        self.assertEqual(run(RENDER).returncode, 1)
        self.assertEqual(run(RENDER, os.path.join(DATA, "missing.gilog"), os.devnull + ".png").returncode, 2)


def main():
    global INSPECT, RENDER, DATA
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    INSPECT, RENDER, DATA = sys.argv[1:4]
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
