#!/usr/bin/python3
"""dgn-inspect export of a page of a million lines: each format within 1 GiB.

  export_memory_test.py DGN_INSPECT GENERATOR_DIR

The design (export_gen.make_dense, a million short lines on five levels) is converted to SVG, PNG
and PDF, each run measured through wait4 for its peak resident size. The SVG holds every line, the
PDF one A4 page whose later drawing is a picture (pdfimages lists it), and poppler's rendering of
the PDF inks as much of the page as the PNG does.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = None
LINES = 1000000
BOUND_KIB = 1 << 20  # 1 GiB
# The share of pixels with ink: measured 0.5042 in the PNG and 0.5037 in poppler's rendering of
# the PDF, whose picture poppler resamples (its grey is lighter: its quarter-point lines are not
# widened to a pixel as poppler widens vector hairlines). Without the picture it would be 0.03.
INK_TOLERANCE = 0.02


def sanitized():
    with open(INSPECT, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def inked(png):
    """The share of the picture's pixels darker than the white page."""
    text = subprocess.run(["convert", png, "-colorspace", "gray", "-threshold", "95%", "-format", "%[fx:mean]",
                           "info:"], capture_output=True, check=True).stdout.decode()
    return 1.0 - float(text)


class MillionLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Asked before the design is made: a million lines are seconds of Python and 150 MB.
        if sanitized():
            raise unittest.SkipTest("a million elements under a sanitizer take too long and its shadow memory counts")
        cls.dir = tempfile.mkdtemp(prefix="dgn-export-memory-")
        cls.design = os.path.join(cls.dir, "dense.dgn")
        sys.path.insert(0, GEN)
        import export_gen
        export_gen.make_dense(cls.design, LINES)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_each_format_within_one_gib(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from measured import run_measured
        out = {}
        for ext in ("svg", "png", "pdf"):
            out[ext] = os.path.join(self.dir, "dense." + ext)
            code, stdout, stderr, seconds, peak = run_measured([INSPECT, "export", self.design, out[ext]], 240)
            print("%s: %d KiB peak, %.1f s" % (ext, peak, seconds), file=sys.stderr)
            self.assertEqual(code, 0, stderr)
            self.assertLess(peak, BOUND_KIB, ext)
            if ext == "pdf":
                self.assertIn("drawn as a picture", stderr)

        with open(out["svg"], "rb") as f:
            self.assertEqual(len(re.findall(rb"<path fill=\"none\" ", f.read())), LINES)
        info = subprocess.run(["pdfinfo", out["pdf"]], capture_output=True, check=True).stdout.decode()
        self.assertIn("Pages:           1\n", info)
        images = [line.split() for line in subprocess.run(["pdfimages", "-list", out["pdf"]], capture_output=True,
                                                           check=True).stdout.decode().splitlines()[2:]]
        # The picture and its transparency mask.
        self.assertEqual([i[2] for i in images], ["image", "smask"], images)
        poppler = os.path.join(self.dir, "poppler")
        subprocess.run(["pdftoppm", "-r", "96", "-png", "-singlefile", out["pdf"], poppler], check=True)
        ours, theirs = inked(out["png"]), inked(poppler + ".png")
        print("inked: png %.4f, pdf through poppler %.4f" % (ours, theirs), file=sys.stderr)
        self.assertGreater(ours, 0.05)
        self.assertAlmostEqual(theirs / ours, 1.0, delta=INK_TOLERANCE)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
