"""The picture check of the clone tests: `dgn-inspect clone --png` draws the original on the left
and the clone on the right, and the two halves are compared with ImageMagick."""
import os
import subprocess
import sys
import tempfile
import unittest


def halves(png, folder):
    """(pixels that differ between the two halves, the brightest channel value of the right half,
    0 to 1); the halves are written into `folder`."""
    left, right = os.path.join(folder, "half-0.png"), os.path.join(folder, "half-1.png")
    subprocess.run(["convert", png, "-crop", "2x1@", "+repage", os.path.join(folder, "half-%d.png")], check=True)
    r = subprocess.run(["compare", "-metric", "AE", left, right, "null:"], capture_output=True, timeout=60)
    ink = subprocess.run(["convert", right, "-channel", "RGB", "-separate", "-evaluate-sequence", "Max", "-format",
                          "%[fx:maxima]", "info:"], capture_output=True, timeout=60, check=True)
    return float(r.stderr.decode().split()[0]), float(ink.stdout.decode())


def expect_alike(test, png, folder):
    """The clone's half of `png` is drawn (not blank) and is the original's, pixel for pixel."""
    differ, ink = halves(png, folder)
    test.assertEqual(differ, 0)
    test.assertGreater(ink, 0.5)


def main(names):
    """Runs the calling script's tests: INSPECT and GEN of its globals `names` from the command line
    (dgn-inspect, the generators' folder), TMP a folder removed at the end."""
    names["INSPECT"], names["GEN"] = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        names["TMP"] = tmp
        unittest.main(argv=sys.argv[:1], verbosity=2)
