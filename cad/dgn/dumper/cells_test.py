#!/usr/bin/python3
"""dgn-inspect cells on the generated cell designs, as a user runs it.

  cells_test.py DGN_INSPECT GENERATOR_DIR

The nested cells must come out as a tree with the names, origins and classes the generator wrote,
the B-rep cell with its payload joined from its store components (300 bytes) and the checksum of all
of it in the first, and the store header
with its block joined back to the 3000 bytes it states; every record rewrites byte for byte.
"""

import os
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=60)


class Cells(unittest.TestCase):
    def test_tree_as_generated(self):
        for name, is3d in (("cells.dgn", False), ("cells3d.dgn", True)):
            with self.subTest(name):
                r = run("cells", os.path.join(FIXTURES, name))
                self.assertEqual(r.returncode, 0, r.stderr)
                z = ",0" if is3d else ""
                kind = "OdDgCellHeader3d" if is3d else "OdDgCellHeader2d"
                lines = r.stdout.decode().splitlines()
                # Origins in master units: the generator's UORs over its 10,000 a metre.
                expected = [
                    f'  cell name="TOP" class={kind} origin=0.1,0.2{z} class_map=0x0001 kind=2147483647 embedded=0',
                    f'    cell name="MID" class={kind} origin=0.11,0.2{z} class_map=0x0001 kind=2147483647 embedded=0',
                    f'      cell name="LEAF" class={kind} origin=0.111,0.2{z} class_map=0x0001 kind=2147483647 '
                    'embedded=0',
                    f'        OdDgLine{"3d" if is3d else "2d"}',
                    f'      OdDgLine{"3d" if is3d else "2d"}',
                    f'    OdDgLine{"3d" if is3d else "2d"}',
                    f'  cell name="Smart Solid" class={kind} origin=0.5,0.5{z} class_map=0x0001 kind=2 embedded=300',
                    '    store component chunk=0 size=200 whole=300',
                    '    store component chunk=1 size=100',
                    f'    OdDgLine{"3d" if is3d else "2d"}',
                    '  store header size=3000 carried=1460 joined=3000',
                    '    store component chunk=1 size=1460',
                    '    store component chunk=2 size=80',
                    # The design's shared cell definitions follow the models.
                    'shared cell definitions',
                    '  shared cell definition h=14 name="cell" origin=0,0,0',
                ]
                got = [l.split(" checksum=")[0] for l in lines if not l.startswith("model ")]
                self.assertEqual(got, expected)
                # The smart solid's first component carries the checksum of its whole store.
                brep = bytes((i * 7 + 3) & 0xFF for i in range(300))
                first = next(l for l in lines if "chunk=0 size=200" in l)
                self.assertEqual(int(first.split("checksum=")[1], 16), make_v8.store_checksum(brep))

    def test_records_rewrite_the_same(self):
        for name in ("cells.dgn", "cells3d.dgn"):
            with self.subTest(name):
                r = run("records", os.path.join(FIXTURES, name), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                self.assertNotIn("rewrite differs", text)
                self.assertEqual(text.count("rewrite same"), text.count("  record "))

    def test_usage(self):
        self.assertEqual(run("cells").returncode, 1)
        self.assertEqual(run("cells", os.path.join(FIXTURES, "missing.dgn")).returncode, 2)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_cells(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
