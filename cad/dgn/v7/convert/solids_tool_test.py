#!/usr/bin/python3
"""dgn-inspect on the designs v7_solids_gen.py writes: `load` counts the cones, surfaces and
solids with their components and tells the damaged designs' repairs on stderr (status 4), the
elements after them kept; `v7 rewrite` writes the sound designs back byte for byte, GDAL reading
the rewrite as the original; a design whose records are cut short is written back byte for byte
too, and its rewrite tells the same repair; another damaged design's rewrite loads without one.

usage: solids_tool_test.py DGN_INSPECT GENERATOR
"""

import os
import subprocess
import sys
import tempfile
import unittest

INSPECT = GENERATOR = None
DEADLINE = 120


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, text=True, timeout=DEADLINE)
    return r.returncode, r.stdout, r.stderr


def ogrinfo(path):
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], capture_output=True, text=True, timeout=DEADLINE)
    return r.stdout


class Solids(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=DEADLINE)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_sound_designs_load(self):
        # Components count with the model's elements: 9 lines (4 rules of each solid and the
        # line after them), the two line strings and three arcs of the surface of revolution,
        # four shapes.
        for name, counts in (("solids3d.dgn", ("type=23 subtype=0 count=3", "type=18 subtype=0 count=1",
                                               "type=19 subtype=0 count=2", "type=3 subtype=1 count=9",
                                               "type=4 subtype=1 count=2", "type=16 subtype=1 count=3",
                                               "type=6 subtype=1 count=4")),
                             ("solids2d.dgn", ("type=23 subtype=0 count=1", "type=3 subtype=0 count=1"))):
            with self.subTest(design=name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")
                for count in counts:
                    self.assertIn("  elements %s\n" % count, out)

    def test_damaged_designs_load_with_repairs(self):
        cases = (
            ("solids_cut_cone.dgn", "a cone cut short before the end of its fields: left out",
             "type=3 subtype=1 count=1"),
            ("solids_past_end.dgn", "claims more components than follow", "type=18 subtype=0 count=1"),
            ("solids_few_components.dgn", "claims more components than follow", "type=3 subtype=1 count=3"),
            ("solids_boundaries.dgn", "10 boundary elements claimed, the element holds 3 components",
             "type=18 subtype=0 count=1"),
            ("solids_short_surface.dgn", "cut short before its surface type: left out, its components converted",
             "type=3 subtype=1 count=2"),
            ("solids_count_cut.dgn", "cut short before its component count: left out",
             "type=3 subtype=1 count=2"),
            ("solids_past_words.dgn", "its component count runs past its component words",
             "type=3 subtype=1 count=3"),
        )
        for name, told, kept in cases:
            with self.subTest(design=name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 4, err)
                self.assertIn(told, err)
                self.assertIn("  elements %s\n" % kept, out)

    def test_rewrite_keeps_the_solids(self):
        for name in ("solids3d.dgn", "solids2d.dgn", "solids_boundaries.dgn"):
            with self.subTest(design=name):
                out = self.path("out_" + name)
                rc, stdout, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, 0, err)
                with open(self.path(name), "rb") as f:
                    original = f.read()
                with open(out, "rb") as f:
                    rewritten = f.read()
                self.assertEqual(len(rewritten) % 512, 0)
                self.assertEqual(rewritten[:len(original)], original)
                self.assertEqual(ogrinfo(out), ogrinfo(self.path(name)))

    def test_rewrite_keeps_records_cut_short(self):
        for name, told in (("solids_cut_cone.dgn", "a cone cut short"),
                           ("solids_short_surface.dgn", "cut short before its surface type"),
                           ("solids_count_cut.dgn", "cut short before its component count")):
            with self.subTest(design=name):
                out = self.path("out_" + name)
                rc, stdout, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, 0, err)
                with open(self.path(name), "rb") as f:
                    original = f.read()
                with open(out, "rb") as f:
                    rewritten = f.read()
                self.assertEqual(rewritten[:len(original)], original)
                self.assertEqual(rewritten[len(original):], bytes(len(rewritten) - len(original)))
                self.assertEqual(ogrinfo(out), ogrinfo(self.path(name)))
                rc, stdout, err = run("load", out)
                self.assertEqual(rc, 4, err)
                self.assertIn(told, err)

    def test_rewrite_of_a_damaged_design_reads_sound(self):
        for name in ("solids_past_end.dgn", "solids_few_components.dgn"):
            with self.subTest(design=name):
                out = self.path("out_" + name)
                rc, stdout, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, 4, err)
                rc, stdout, err = run("load", out)
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    INSPECT, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
