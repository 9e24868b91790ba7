#!/usr/bin/python3
"""Arrow and detail markers through dgn-inspect, as a user runs it, on the generator's designs.

  markers_tool_test.py DGN_INSPECT GENERATOR_DIR

`records --rewrite` writes every record of both marker designs back the same; `symbols` lists
each marker of MARKERS with its class, size factor, flip flag, detail radius and texts; `draw`
writes a log, an SVG (xmllint reads it), a PDF (pdfinfo reads it, pdftotext finds the markers'
texts) and a PNG whose pixels show ink on each circle the generator drew and on the leaders.
With DGN_LOOK_DIR set the pictures are kept there.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = FIXTURES = None
MARKERS_GEN = DRAW = None


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def fixture(name):
    return os.path.join(FIXTURES, name)


DESIGNS = (("detailing_markers.dgn", "2d"), ("detailing_markers3d.dgn", "3d"))


class Markers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_records_rewrite_the_same(self):
        for design, _ in DESIGNS:
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            verdicts = re.findall(r"rewrite (\w+)", r.stdout.decode())
            self.assertGreater(len(verdicts), 20, design)
            self.assertEqual(set(verdicts), {"same"}, design)

    def test_symbols_list_every_marker(self):
        for design, dim in DESIGNS:
            r = run(INSPECT, "symbols", fixture(design))
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            for handle, kind, _, _, size, flip, _, texts in MARKERS_GEN.MARKERS:
                cls = ("OdDgArrowMarker" if kind == 3 else "OdDgDetailMarker") + dim
                m = re.search(r"(?m)^symbol h=%X class=(\S+) type=(\d) .*size-factor=(\S+) detail-radius=(\S+) "
                              r"flip=(\d)\n((?:    .*\n)*)" % handle, text)
                self.assertTrue(m, (design, hex(handle)))
                self.assertEqual(m.group(1), cls)
                self.assertEqual(int(m.group(2)), kind)
                self.assertAlmostEqual(float(m.group(3)), size)
                self.assertAlmostEqual(float(m.group(4)), MARKERS_GEN.MARKER_RADIUS if kind == 4 else 0.0)
                self.assertEqual(m.group(5), "1" if flip else "0")
                self.assertIn('text 1 "%s"' % texts[0], m.group(6))
                self.assertIn('text 2 "%s"' % texts[1], m.group(6))

    def test_drawn_markers(self):
        for design, dim in DESIGNS:
            stem = "markers" + dim
            log, png, svg, pdf = (self.out(stem + e) for e in (".gilog", ".png", ".svg", ".pdf"))
            for option, path in (("--log", log), ("--png", png), ("--svg", svg), ("--pdf", pdf)):
                r = run(INSPECT, "draw", option, path, fixture(design))
                self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(run("xmllint", "--noout", svg).returncode, 0)
            self.assertIn(b"Pages:", run("pdfinfo", pdf).stdout)
            words = run("pdftotext", pdf, "-").stdout.decode().split()
            for *_, texts in MARKERS_GEN.MARKERS:
                for t in texts[:2]:
                    self.assertIn(t, words, (design, t))
            with open(log) as f:
                text = f.read()
            for handle, kind, *_ in MARKERS_GEN.MARKERS:
                cls = ("OdDgArrowMarker" if kind == 3 else "OdDgDetailMarker") + dim
                self.assertIn("  draw %s h=%X " % (cls, handle), text)
            view, _ = DRAW.parse_log(text)
            v = DRAW.view_fields(view)
            w, h, data = DRAW.pixels(png)
            background = DRAW.rgb(v["background"])

            def ink(x, y, reach=2):
                px, py = DRAW.to_pixel(v, w, h, x, y)
                for yy in range(max(0, py - reach), min(h, py + reach + 1)):
                    for xx in range(max(0, px - reach), min(w, px + reach + 1)):
                        at = (yy * w + xx) * 3
                        if max(abs(data[at + i] - background[i]) for i in range(3)) > 40:
                            return True
                return False

            r = MARKERS_GEN.MARKER_RADIUS
            for handle, kind, (x, y), what, *_ in MARKERS_GEN.MARKERS:
                if what == "missing":
                    continue
                # The first circle's left and bottom, the leader's last leg.
                self.assertTrue(ink(x - r, y), (design, hex(handle)))
                self.assertTrue(ink(x, y - r), (design, hex(handle)))
                self.assertTrue(ink(x + 10, y + 5), (design, hex(handle)))
                # Far outside the circle, above the leader: the background.
                self.assertFalse(ink(x - r - 1.5, y + r + 1.5, reach=0), (design, hex(handle)))
            if self.look:
                for path in (png, svg, pdf):
                    shutil.copy(path, os.path.join(self.look, os.path.basename(path)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dumper"))
    import detailing_gen as MARKERS_GEN  # noqa: E402
    import draw_test as DRAW  # noqa: E402
    FIXTURES = tempfile.mkdtemp()
    try:
        MARKERS_GEN.make_markers(FIXTURES, tempfile.mkdtemp(dir=FIXTURES))
        unittest.main(argv=[sys.argv[0]], verbosity=2)
    finally:
        shutil.rmtree(FIXTURES)
