#!/usr/bin/env python3
"""dgn-inspect dimensions on the V7 designs v7_dims_gen.py writes, as a user runs it: each
converted dimension's class, its points and texts in the design's units of resolution, and the
texts its drawing makes of the V7 values (the size arrow's prefix and suffix characters around
the measured 5 master units, its tolerances of 900 and 1200 units of resolution, the label and
the note); the damaged design with status 4, the dropped and repaired dimensions on stderr;
dgn-inspect v7 rewrite giving every design back as read, for GDAL too.
Usage: dimensions_tool_test.py DGN_INSPECT GENERATOR"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(2) if len(sys.argv) > 2 else "v7_dims_gen.py"
INSPECT = sys.argv.pop(1) if len(sys.argv) > 1 else "dgn-inspect"


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


class V7DimensionsInspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run([sys.executable, GENERATOR, cls.tmp.name], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def design(self, name):
        return os.path.join(self.tmp.name, name)

    def test_every_kind_with_its_points_and_texts(self):
        rc, out, err = run("dimensions", self.design("dims.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "")
        classes = re.findall(r"(?m)^dimension handle=\S+ kind=(\d+) class=(\w+)$", out)
        self.assertEqual(classes, [("1", "OdDgDimSizeArrow"), ("4", "OdDgDimStackedLocation"),
                                   ("5", "OdDgDimAngleSize"), ("11", "OdDgDimRadius"), ("12", "OdDgDimDiameter"),
                                   ("16", "OdDgDimOrdinate"), ("52", "OdDgDimLabelLine"), ("53", "OdDgDimNote")])
        # The size arrow's second point: (50000, 10000) UORs, offset 5000, texts 1 and 3.
        self.assertIn('  point 1 location=50000,10000,0 distances=5000,0 textoffset=0 flags=0x0580 value=0 '
                      'texts=1:"40.00",3:"+0.1"\n', out)
        # Measured from the associated point, the line's start (10000, 10000), to x = 50000 UORs:
        # 4 master units,
        # between the prefix and suffix characters; tolerances 900 and 1200 UORs at two decimals.
        self.assertRegex(out, r'text segment=0 kind=\d+ value=4 value="<4>" upper="\+\.09" lower="-\.12"')
        # The stacked location's three points all justified 4 (flag bits 6 and 7).
        stacked = out.split("class=OdDgDimStackedLocation")[1].split("dimension handle")[0]
        self.assertEqual(stacked.count("flags=0x00c0"), 3)
        self.assertIn("option type=10 length=28 class=OdDgDimOptionSecondaryUnits", stacked)
        self.assertIn('text drawn=0 value="LABEL"', out)
        self.assertIn('text drawn=0 value="NOTE A"', out)

    def test_rewrite_gives_the_dimensions_back_as_read(self):
        # The record writer: every element up to the end word as read, and GDAL reads the same.
        for name in ("dims.dgn", "dims3d.dgn", "dims_hostile.dgn", "dims_fractions.dgn"):
            source, copy = self.design(name), self.design("re_" + name)
            rc, out, err = run("v7", "rewrite", source, copy)
            self.assertIn(rc, (0, 4), err)
            with open(source, "rb") as f:
                original = f.read()
            with open(copy, "rb") as f:
                rewritten = f.read()
            self.assertEqual(rewritten[:len(original) - 2], original[:-2], name)
            theirs = [subprocess.run(["ogrinfo", "-al", "-q", p], capture_output=True, timeout=120).stdout
                      for p in (source, copy)]
            self.assertEqual(theirs[0].replace(source.encode(), b""), theirs[1].replace(copy.encode(), b""), name)

    def test_radius_and_diameter_of_two_points_are_drawn(self):
        # The V7 radius and diameter hold only the centre and the circle point: each draws its
        # line from the centre to the circle, the terminator on the circle and its value.
        out = os.path.join(self.tmp.name, "dims.gilog")
        rc, _, err = run("draw", "--log", out, self.design("dims.dgn"))
        self.assertEqual(rc, 0, err)
        with open(out) as f:
            log = f.read()
        for cls, centre, value in (("OdDgDimRadius", "8", "1"), ("OdDgDimDiameter", "7", "4")):
            with self.subTest(cls):
                drawn = log.split("draw %s " % cls)[1].split("\n  end\n")[0]
                self.assertIn("polyline n=2 normal=- marker=-1 (%s,2,0) (9,2,0)" % centre, drawn)
                self.assertRegex(drawn, r"polyline n=3 [^\n]* \(9,2,0\) ")
                self.assertRegex(drawn, r'(?m)^    text pos=\([^\n]*"%s"$' % value)

    def test_damaged_dimensions_are_told(self):
        rc, out, err = run("dimensions", self.design("dims_hostile.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertIn("could not be converted and was dropped", err)
        self.assertIn("255 points claimed, the element holds 2 (2 elements dropped in all)", err)
        self.assertIn("V7 conversion repaired", err)
        self.assertEqual(len(re.findall(r"(?m)^dimension handle=", out)), 4)


if __name__ == "__main__":
    unittest.main()
