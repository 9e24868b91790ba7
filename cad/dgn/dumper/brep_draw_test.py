#!/usr/bin/python3
"""dgn-inspect draw on a design with a smart solid, as a user runs it without a modeler.

  brep_draw_test.py DGN_INSPECT GENERATOR_DIR

The tool has no modeler module, so the smart solid of the generated 3D cell design must draw its
stored wireframe (its line from (0.5, 0.5) to (0.6, 0.6) master units) and say once, on stderr, why
its body is not drawn; the SVG of the same drawing is well-formed for xmllint.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=120)


class SmartSolidWithoutModeler(unittest.TestCase):
    def test_wireframe_and_one_warning(self):
        design = os.path.join(FIXTURES, "cells3d.dgn")
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "out.gilog")
            r = run("draw", "--log", log, design)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log, encoding="utf-8") as f:
                text = f.read()
            # The smart solid's block of the log holds its stored line.
            m = re.search(r"draw OdDgCellHeader3d h=E10 .*?\n(.*?)\n  end\n", text, re.S)
            self.assertIsNotNone(m, text)
            self.assertIn("polyline n=2 normal=- marker=-1 (0.5,0.5,0) (0.6,0.6,0)", m.group(1))
            warnings = [line for line in r.stderr.decode().splitlines() if "TG_ModelerGeometry" in line]
            self.assertEqual(len(warnings), 1, r.stderr)
            self.assertIn("wireframe", warnings[0])

            svg = os.path.join(tmp, "out.svg")
            r = run("draw", "--svg", svg, design)
            self.assertEqual(r.returncode, 0, r.stderr)
            lint = subprocess.run(["xmllint", "--noout", svg], capture_output=True, timeout=60)
            self.assertEqual(lint.returncode, 0, lint.stderr)


if __name__ == "__main__":
    INSPECT = sys.argv[1]
    sys.path.insert(0, sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_cells(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
