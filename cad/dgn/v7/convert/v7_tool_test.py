#!/usr/bin/env python3
"""dgn-inspect on V7 designs as a new user runs it: load, levels and draw --png on GDAL's seeds and
on designs ogr2ogr writes with known units and origin, the read loop's repairs on stderr with
status 4, and files that are no design named for what they are. Needs gdal-bin and gdal-data.
Usage: v7_tool_test.py DGN_INSPECT"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = sys.argv.pop(1) if len(sys.argv) > 1 else "dgn-inspect"
SEED2D, SEED3D = "/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn"


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def features(path):
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], capture_output=True, timeout=120).stdout.decode()
    return out.count("OGRFeature(")


class V7Inspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def ogr_design(self, name, options):
        csv = os.path.join(self.dir, "f.csv")
        with open(csv, "w") as f:
            f.write("WKT,Level,ColorIndex\n")
            for i in range(20):
                f.write('"LINESTRING (%d 0,%d 10)",%d,%d\n' % (i, i + 5, i % 64, i * 13 % 256))
        out = os.path.join(self.dir, name)
        subprocess.run(["ogr2ogr", "-f", "DGN", *options, out, csv], check=True, capture_output=True, timeout=120)
        return out

    def test_seeds_load_as_model_default_with_units_and_origin(self):
        rc, out, err = run("load", SEED2D)
        self.assertEqual(rc, 0, err)
        self.assertIn('model number=0 storage=#000000 name="Default"', out)
        self.assertRegex(out, r'(?m)^  units master="\w+" metres=\S+ sub="\w+" metres=\S+ uors-per-storage=\S+ working=3$')
        self.assertRegex(out, r"(?m)^  global-origin=\S+,\S+,\S+$")
        rc, out, err = run("load", SEED3D)
        self.assertEqual(rc, 4, err)
        self.assertIn("no end-of-design word", err)
        self.assertIn("repaired records=1", out)
        self.assertIn('name="Default"', out)

    def test_units_and_origin_are_those_ogr2ogr_was_told(self):
        cases = [
            (["-dsco", "SEED=" + SEED2D], "ft", "in", 12, 1000, (100, 200, 0), 0.3048),
            (["-dsco", "3D=YES", "-dsco", "SEED=" + SEED3D], "km", "m", 1000, 10, (-5, 7.5, -2), 1000.0),
        ]
        for n, (seed, master, sub, per, uor, origin, metres) in enumerate(cases):
            with self.subTest(master=master):
                path = self.ogr_design("u%d.dgn" % n, seed + [
                    "-dsco", "MASTER_UNIT_NAME=" + master, "-dsco", "SUB_UNIT_NAME=" + sub,
                    "-dsco", "SUB_UNITS_PER_MASTER_UNIT=%d" % per, "-dsco", "UOR_PER_SUB_UNIT=%d" % uor,
                    "-dsco", "ORIGIN=%g,%g,%g" % origin])
                rc, out, err = run("load", path)
                self.assertEqual(rc, 0, err)
                m = re.search(r'units master="(\w+)" metres=(\S+) sub="(\w+)" metres=(\S+) uors-per-storage=(\S+)', out)
                self.assertTrue(m, out)
                self.assertEqual((m.group(1), m.group(3)), (master, sub))
                self.assertAlmostEqual(float(m.group(2)), metres, delta=metres * 1e-12)
                self.assertAlmostEqual(float(m.group(4)), metres / per, delta=metres * 1e-12)
                self.assertEqual(float(m.group(5)), per * uor)
                o = [float(v) for v in re.search(r"global-origin=(\S+),(\S+),(\S+)", out).groups()]
                for ours, theirs in zip(o, origin if "3D=YES" in seed else origin[:2] + (0,)):
                    self.assertAlmostEqual(ours, theirs, delta=1e-9)
                # Every feature GDAL reads is one element of the model, none left out.
                self.assertNotIn("not converted yet", err)
                self.assertIn(" graphic=%d " % features(path), out)

    def test_levels_list_the_63_levels_and_the_palette(self):
        rc, out, err = run("levels", SEED2D)
        self.assertEqual(rc, 0, err)
        names = re.findall(r'(?m)^level entry=(\d+) number=(\d+) name="([^"]*)"', out)
        self.assertEqual(len(names), 64)
        self.assertIn(("64", "0", "Default"), names)
        for n in range(1, 64):
            self.assertIn((str(n), str(n), "Level %d" % n), names)
        self.assertIn("colour table none", out)  # the seed has none
        # A design with a colour table: its first entry is the background (V8 255).
        with open(SEED2D, "rb") as f:
            settings = f.read(1536)
        body = struct.pack("<H", 0) + bytes([10, 20, 30]) + bytes(765) + struct.pack("<H", 0)
        rest = b"".join(struct.pack("<HH", 0x8000, 0) for _ in range(6)) + struct.pack("<HHHH", 0, 0, 0, 0) + body
        table = struct.pack("<BBH", 1, 5, len(rest) // 2) + rest
        path = os.path.join(self.dir, "colours.dgn")
        with open(path, "wb") as f:
            f.write(settings + table + b"\xff\xff")
        rc, out, err = run("levels", path)
        self.assertEqual(rc, 0, err)
        self.assertIn("background=10,20,30", out)

    def test_draw_gives_a_page(self):
        path = self.ogr_design("draw.dgn", ["-dsco", "SEED=" + SEED2D])
        png = os.path.join(self.dir, "draw.png")
        rc, out, err = run("draw", "--png", png, path)
        self.assertEqual(rc, 0, err)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_files_that_are_no_design_say_why(self):
        junk = os.path.join(self.dir, "junk.dgn")
        with open(junk, "wb") as f:
            f.write(b"x" * 700)
        missing = os.path.join(self.dir, "missing.dgn")
        for path, code, named in ((junk, 3, "not a V7 design"), (missing, 2, "missing.dgn")):
            for command in ("load", "levels"):
                with self.subTest(file=os.path.basename(path), command=command):
                    rc, out, err = run(command, path)
                    self.assertEqual(rc, code, err)
                    self.assertIn(named, err)
                    self.assertNotIn("DU_Raz7OD", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
