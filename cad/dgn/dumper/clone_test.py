#!/usr/bin/python3
"""dgn-inspect clone on the generated cell designs, as a new user runs it.

  clone_test.py DGN_INSPECT GENERATOR_DIR

Each top-level cell of cells_draw.dgn is cloned into a new design: the clone lists as many records
as the source, its levels carry the source's level names (the level "Shapes" is cloned into the new
design's table, "Default" merged by name), colours keep their RGB, and in the --png the left half
(the original through its own design) and the right half (the clone through the new one) are the
same picture: ImageMagick's compare counts 0 differing pixels between them. Unknown handles,
words that are no handle and missing files fail with their own exit codes.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None
TMP = None

LINE = re.compile(r'^( +)(\S+) handle=0x([0-9a-f]+) type=(\d+)(?: level=(\d+)\("([^"]*)"\) color=(\d+)\(#([0-9A-F]{6})\))?')


def run(*args):
    return subprocess.run([INSPECT] + list(args), capture_output=True, timeout=120)


def cell_handles(design):
    """The handles of the design's top-level cells, from the drawing log of its model."""
    log = os.path.join(TMP, "cells.gilog")
    r = run("draw", "--log", log, design)
    assert r.returncode == 0, r.stderr.decode()
    with open(log) as f:
        return [int(m.group(1), 16) for m in re.finditer(r"^  draw OdDgCellHeader2d h=([0-9A-F]+)", f.read(), re.M)]


def listing(text):
    """(source rows, clone rows, placed lines): rows as (depth, class, type, level name, rgb)."""
    part, rows, placed = None, {"source": [], "clone": []}, []
    for line in text.splitlines():
        if line.startswith("source "):
            part = "source"
        elif line.startswith("clone "):
            part = "clone"
        elif line.startswith(("merged ", "cloned ")):
            placed.append(line)
        else:
            m = LINE.match(line)
            assert m and part, line
            rows[part].append((len(m.group(1)), m.group(2), m.group(4), m.group(6), m.group(8)))
    return rows["source"], rows["clone"], placed


def halves_differ(png):
    left, right = os.path.join(TMP, "half-0.png"), os.path.join(TMP, "half-1.png")
    subprocess.run(["convert", png, "-crop", "2x1@", "+repage", os.path.join(TMP, "half-%d.png")], check=True)
    r = subprocess.run(["compare", "-metric", "AE", left, right, "null:"], capture_output=True, timeout=60)
    return float(r.stderr.decode().split()[0])


class Clone(unittest.TestCase):
    def test_cells_clone_with_their_levels_and_draw_the_same(self):
        design = os.path.join(FIXTURES, "cells_draw.dgn")
        handles = cell_handles(design)
        self.assertGreaterEqual(len(handles), 3)
        for handle in handles:
            with self.subTest(hex(handle)):
                png = os.path.join(TMP, f"clone_{handle:x}.png")
                r = run("clone", design, hex(handle), "--png", png)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                source, copy, placed = listing(r.stdout.decode())
                self.assertGreater(len(source), 1)
                # The same tree, each level by its name and each colour by its RGB.
                self.assertEqual([(d, c, t, n, rgb) for d, c, t, n, rgb in copy], source)
                self.assertIn("Shapes", [n for _, _, _, n, _ in copy])
                self.assertTrue(any('level "Shapes"' in p for p in placed), placed)
                self.assertEqual(halves_differ(png), 0.0)
                if os.environ.get("DGN_LOOK_DIR"):
                    subprocess.run(["cp", png, os.environ["DGN_LOOK_DIR"]], check=True)

    def test_errors(self):
        design = os.path.join(FIXTURES, "cells_draw.dgn")
        self.assertEqual(run("clone", design, "0x7ffffff0").returncode, 2)
        self.assertEqual(run("clone", design, "cell").returncode, 1)
        self.assertEqual(run("clone", design).returncode, 1)
        self.assertEqual(run("clone", os.path.join(FIXTURES, "missing.dgn"), "0x10").returncode, 2)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        TMP = tmp
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_cells_draw(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
