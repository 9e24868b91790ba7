#!/usr/bin/python3
"""The three formats of one conversion draw the same page, for every generated design and the
public ones (GDAL's V8 and V7 test designs).

  export_agreement_test.py DGN_INSPECT GENERATOR_DIR TESTDATA_DGN_DIR

Each design goes through `dgn-inspect export` to PNG, PDF and SVG; poppler draws the PDF and
librsvg the SVG at the PNG's own size. Ink is what differs from the page's corner colour; of each
picture's ink at most 2 % may lie further than 2 pixels from the other's, both ways, and the PNG
of the designs that draw something must have ink. A PDF of several views is compared on its first
page, the view the PNG and SVG draw.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy
from PIL import Image

INSPECT = GEN = DATA = None
# Designs whose page has ink in every format.
INKED = {"sample", "sheet", "refused3d", "refused2d", "test_dgnv8", "smalltest", "v7_mixed", "v7_bodies", "linkages", "dims_fractions"}
SHARE = 0.02  # of a picture's ink, at most this much without the other's within REACH pixels
REACH = 2
# Generators of V7 designs that write them into a folder given as their one argument.
V7_GENERATORS = sorted(os.path.basename(p) for p in glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "gen", "v7_*_gen.py")))


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def ink(path):
    """The picture's ink: pixels that differ from its top left corner. A hairline a peer draws as
    thin as its width says (a quarter point) covers a third of a pixel, so a faint difference counts."""
    pixels = numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int16)
    return numpy.abs(pixels - pixels[0, 0]).max(axis=2) > 8


def grown(mask, reach):
    """Every pixel within `reach` of ink (a square around each)."""
    out = mask.copy()
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            shifted = numpy.zeros_like(mask)
            h, w = mask.shape
            shifted[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)] = \
                mask[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
            out |= shifted
    return out


def stray(a, b):
    """The share of a's ink with none of b's within REACH pixels."""
    total = int(a.sum())
    return 0.0 if total == 0 else float((a & ~grown(b, REACH)).sum()) / total


class Agreement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dgn-agreement-")
        designs = os.path.join(cls.dir, "designs")
        os.makedirs(designs)
        sys.path.insert(0, GEN)
        import export_gen
        cls.designs = {}
        sample = os.path.join(designs, "sample.dgn")
        export_gen.make_sample(sample)
        cls.designs["sample"] = sample
        sheet = os.path.join(designs, "sheet.dgn")
        export_gen.make_sheet(sheet)
        cls.designs["sheet"] = sheet
        # Cells and shared cells holding shapes no drawing can fill, beside squares that draw.
        for name, is3d in (("refused3d", True), ("refused2d", False)):
            path = os.path.join(designs, name + ".dgn")
            export_gen.make_refused(path, is3d)
            cls.designs[name] = path
        for generator in V7_GENERATORS:
            out = os.path.join(designs, generator[:-3])
            assert run("/usr/bin/python3", os.path.join(GEN, generator), out).returncode == 0, generator
            for path in sorted(glob.glob(os.path.join(out, "*.dgn"))):
                cls.designs[os.path.basename(path)[:-4]] = path
        for name in ("test_dgnv8.dgn", "smalltest.dgn"):
            path = os.path.join(DATA, name)
            if os.path.exists(path):
                cls.designs[name[:-4]] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def pictures(self, name, design):
        out = os.path.join(self.dir, name)
        for ext in ("png", "pdf", "svg"):
            r = run(INSPECT, "export", design, f"{out}.{ext}")
            self.assertIn(r.returncode, (0, 4), r.stderr.decode(errors="replace"))
        width, height = Image.open(f"{out}.png").size
        r = run("/usr/bin/pdftoppm", "-f", "1", "-l", "1", "-png", "-singlefile", "-scale-to-x", str(width),
                "-scale-to-y", str(height), f"{out}.pdf", f"{out}.poppler")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("/usr/bin/rsvg-convert", "-w", str(width), "-h", str(height), "-o", f"{out}.rsvg.png", f"{out}.svg")
        self.assertEqual(r.returncode, 0, r.stderr)
        return f"{out}.png", f"{out}.poppler.png", f"{out}.rsvg.png"

    def test_png_pdf_and_svg_draw_the_same_page(self):
        self.assertGreaterEqual(len(self.designs), 6)
        for name, design in sorted(self.designs.items()):
            with self.subTest(design=name):
                png, poppler, rsvg = self.pictures(name, design)
                ours = ink(png)
                # Some generated designs are hostile ones that draw nothing; these must draw.
                if name in INKED:
                    self.assertGreater(int(ours.sum()), 0, "the PNG has no ink")
                for peer, path in (("pdftoppm", poppler), ("rsvg-convert", rsvg)):
                    theirs = ink(path)
                    self.assertEqual(theirs.shape, ours.shape, peer)
                    self.assertLessEqual(stray(ours, theirs), SHARE, f"PNG ink that {peer} does not draw")
                    self.assertLessEqual(stray(theirs, ours), SHARE, f"{peer} ink the PNG does not draw")


if __name__ == "__main__":
    INSPECT, GEN, DATA = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
