#!/usr/bin/env python3
"""dgn-inspect on the shared cell designs of v7_shcells_gen.py as a user runs it: `cells` lists the
definitions of the table with their components and every instance with its name, the definition it
found (also the one stored before its definition), its origin in master units and its flags; `load`
converts every element (none left out), the damaged designs give status 4 with their warnings;
`draw --png` gives a page. The expected values are the generator's.
Usage: shared_cells_tool_test.py DGN_INSPECT GENERATOR"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = sys.argv.pop(1) if len(sys.argv) > 1 else "dgn-inspect"
GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "v7_shcells_gen.py"


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


class V7SharedCellsInspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_cells_lists_definitions_and_placed_instances(self):
        rc, out, err = run("cells", self.path("shcells2d.dgn"))
        self.assertEqual(rc, 0, err)
        definitions = re.findall(r'(?m)^  shared cell definition h=(\w+) name="([^"]*)" origin=(\S+)$', out)
        self.assertEqual([(n, o) for _, n, o in definitions], [("BOLTM8", "0,0,0"), ("TAG", "0,0,0")])
        handles = {n: h for h, n, _ in definitions}
        parts = out.split("shared cell definitions")[1]
        self.assertIn('name="BOLTM8" origin=0,0,0\n    OdDgLine2d\n    OdDgLine2d\n    OdDgArc2d\n', parts)
        self.assertIn('name="TAG" origin=0,0,0\n    OdDgShape2d\n    OdDgText2d\n', parts)
        instances = re.findall(r'(?m)^  shared cell instance name="([^"]*)" definition=(\S+) origin=(\S+),(\S+),(\S+) '
                               r'flags=(\w+)', out)
        # Origins in master units of 10000 units of resolution; one moved by its vertex linkage's
        # fractions (16384 and -16384 of 32767 units of resolution), the last at the TAG instance's
        # origin, for which its association point stands.
        expected = [("BOLTM8", 1, 6, "0x0000"), ("BOLTM8", 2, 2, "0x0000"), ("BOLTM8", 5, 2, "0x0000"),
                    ("TAG", 3, 4, "0x0018"), ("BOLTM8", 7 + 16384 / 32767 / 1e4, 2 - 16384 / 32767 / 1e4, "0x0000"),
                    ("BOLTM8", 3, 4, "0x0040")]
        self.assertEqual(len(instances), len(expected), out)
        for (name, definition, x, y, z, flags), (n, ex, ey, f) in zip(instances, expected):
            with self.subTest(name=name, x=x):
                self.assertEqual(name, n)
                self.assertEqual(definition, "h=" + handles[n])
                self.assertAlmostEqual(float(x), ex, delta=1e-9)
                self.assertAlmostEqual(float(y), ey, delta=1e-9)
                self.assertEqual(float(z), 0)
                self.assertEqual(flags, f)

    def test_load_converts_every_element(self):
        for name in ("shcells2d.dgn", "shcells3d.dgn"):
            with self.subTest(name=name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 0, err)
                self.assertNotIn("not converted yet", err)
                self.assertNotIn("warning", err)
        rc, out, err = run("load", self.path("shcells2d.dgn"))
        self.assertIn("elements type=35 subtype=0 count=6", out)

    def test_damaged_designs_say_what_was_repaired(self):
        cases = [("shcells_past_end.dgn", ["claims components past the end of the file",
                                           'names no definition of the design ("NOSUCH")']),
                 ("shcells_short.dgn", ["could not be decoded: kept as read", 'names no definition of the design ("BOLTM8XXXX")']),
                 ("shcells_lost_target.dgn", ["origin could not be evaluated"])]
        for name, warnings in cases:
            with self.subTest(name=name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 4, err)
                for w in warnings:
                    self.assertIn(w, err)
        rc, out, err = run("cells", self.path("shcells_past_end.dgn"))
        self.assertIn('shared cell instance name="NOSUCH" definition=none', out)

    def test_draw_gives_a_page(self):
        png = self.path("shcells2d.png")
        rc, out, err = run("draw", "--png", png, self.path("shcells2d.dgn"))
        self.assertEqual(rc, 0, err)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
