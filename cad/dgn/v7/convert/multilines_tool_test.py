#!/usr/bin/python3
"""dgn-inspect on the multiline designs of v7_mlines_gen.py as a program: a sound design loads with
its twelve multilines and no warning; the hostile one loads with status 4, its repair and its two
dropped multilines told on stderr, the line after them kept; `v7 rewrite` writes the multilines
back byte for byte, and GDAL reads the rewrite as the original (the elements after the
multilines where it read them).

usage: multilines_tool_test.py DGN_INSPECT GENERATOR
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


class Multilines(unittest.TestCase):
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

    def test_sound_design_loads(self):
        rc, out, err = run("load", self.path("mlines.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "")
        self.assertIn("  elements type=36 subtype=0 count=12\n", out)
        self.assertIn("  elements type=3 subtype=0 count=3\n", out)

    def test_hostile_design_loads_with_repairs(self):
        rc, out, err = run("load", self.path("mlines_hostile.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertIn("  elements type=36 subtype=0 count=2\n", out)
        self.assertIn("  elements type=3 subtype=0 count=1\n", out)
        self.assertIn("partial records-dropped=2\n", out)
        self.assertIn("counts more than it holds: cut to what it holds", err)
        self.assertIn("(type 36) could not be converted and was dropped", err)
        self.assertIn("(2 elements dropped in all)", err)

    def test_rewrite_keeps_the_multilines(self):
        # The hostile design is written after its repairs (status 4), its bytes as read.
        for name, status, last in (("mlines.dgn", 0, 19), ("mlines_hostile.dgn", 4, 5)):
            with self.subTest(design=name):
                out = self.path("out_" + name)
                rc, stdout, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, status, err)
                with open(self.path(name), "rb") as f:
                    original = f.read()
                with open(out, "rb") as f:
                    rewritten = f.read()
                self.assertEqual(len(rewritten) % 512, 0)
                self.assertEqual(rewritten[:len(original)], original)
                self.assertEqual(ogrinfo(out), ogrinfo(self.path(name)))
                self.assertIn("OGRFeature(elements):%d\n" % last, ogrinfo(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    INSPECT, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
