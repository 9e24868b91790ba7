#!/usr/bin/python3
"""dgn-inspect draw of hatch definitions (dashed hatch lines), as a user runs it.

  dwg_hatch_draw_test.py DGN_INSPECT GENERATOR_DIR

dwg_patterns.dgn's region cells (an outer rectangle and two holes) and shape are drawn to a log,
PNG, SVG and PDF: each area's dashes equal shapely's clipping of the same dashed lines (total
length within 1e-9, as many pieces, none inside a hole); lines along the edges keep them, the
top edge as the bottom; the PNG shows ink in each area and none inside its holes; the SVG passes
xmllint and the PDF has one page; nothing warns. With DGN_LOOK_DIR set the pictures are kept
there for a person to look at.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from shapely.geometry import LineString, Polygon

import cells_draw_test as cells

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drawing"))
import hatch_check  # noqa: E402  (shapely's clipping of the same lines)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import v8_designs  # noqa: E402

INSPECT = GEN = None


class Drawn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A copy of its design in a folder of its own: the pictures are written beside it.
        cls.designs = v8_designs.Designs(GEN, copy=["dwg_patterns.dgn"])
        cls.dir = cls.designs.folder
        sys.path.insert(0, GEN)
        import dwg_hatch_gen
        cls.gen = dwg_hatch_gen
        look = os.environ.get("DGN_LOOK_DIR")
        cls.out, cls.stderr = {}, {}
        for ext in ("gilog", "png", "svg", "pdf"):
            path = os.path.join(cls.dir, f"dwg_patterns.{ext}")
            option = "--log" if ext == "gilog" else "--" + ext
            r = subprocess.run([INSPECT, "draw", option, path, os.path.join(cls.dir, "dwg_patterns.dgn")],
                               capture_output=True, timeout=120)
            assert r.returncode == 0, r.stderr
            cls.out[ext], cls.stderr[ext] = path, r.stderr.decode()
            if look:
                os.makedirs(look, exist_ok=True)
                shutil.copy(path, look)
        with open(cls.out["gilog"], encoding="utf-8") as f:
            cls.log = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.designs.close()

    def areas(self):
        """(name, handle, outer, holes, lines) of each hatched area, in master units."""
        g = self.gen
        for name, r in g.REGIONS.items():
            yield name, r["handle"], g.moved(g.OUTER, r["at"]), [g.moved(h, r["at"]) for h in g.HOLES], r["lines"]
        s = g.SHAPE
        side = s["size"]
        yield "SHAPE", s["handle"], g.moved([(0, 0), (side, 0), (side, side), (0, side)], s["at"]), [], s["lines"]

    def segments(self, handle):
        draws = cells.draws_by_handle(cells.parse_tree(self.log))
        return [cells.points_of(op) for op in draws[handle][0].own("polyline") if op.startswith("polyline n=2 ")]

    def test_dashes_equal_shapelys_clipping(self):
        for name, handle, outer, holes, lines in self.areas():
            with self.subTest(name):
                segments = self.segments(handle)
                region = Polygon(outer, holes)
                want = pieces = 0
                for angle, base, offset, dashes in lines:
                    t, p = hatch_check.dashed_lines(region, [outer] + holes, angle, base, offset, dashes)
                    want, pieces = want + t, pieces + p
                drawn = [(a[:2], b[:2]) for a, b in segments]
                total = sum(math.dist(a, b) for a, b in drawn)
                self.assertGreater(want, 100)
                self.assertAlmostEqual(total, want, delta=1e-9 * want)
                self.assertEqual(sum(1 for a, b in drawn if math.dist(a, b) > 1e-9), pieces)
                inner = [Polygon(h).buffer(-1e-9) for h in holes]
                for a, b in drawn:
                    mid = LineString([a, b]).interpolate(0.5, normalized=True)
                    self.assertFalse(any(h.contains(mid) for h in inner), (name, a, b))

    def test_lines_along_edges_keep_them(self):
        r = self.gen.REGIONS["EDGES"]
        (x0, y0), (x1, y1) = self.gen.moved(self.gen.OUTER, r["at"])[0], self.gen.moved(self.gen.OUTER, r["at"])[2]
        hole = self.gen.moved(self.gen.HOLES[0], r["at"])
        segments = self.segments(r["handle"])

        def along(y, lo, hi):
            return sum(math.dist(a[:2], b[:2]) for a, b in segments
                       if abs(a[1] - y) < 1e-9 and abs(b[1] - y) < 1e-9 and lo - 1e-9 <= min(a[0], b[0])
                       and max(a[0], b[0]) <= hi + 1e-9)

        # Dashes of 2 with gaps of 0.5 along the whole bottom and top edges alike, and along the
        # first hole's bottom and top edges (15 units).
        self.assertAlmostEqual(along(y0, x0, x1), along(y1, x0, x1), delta=1e-9)
        self.assertGreater(along(y1, x0, x1), 0.75 * (x1 - x0))
        self.assertAlmostEqual(along(hole[0][1], hole[0][0], hole[1][0]), along(hole[2][1], hole[0][0], hole[1][0]),
                               delta=1e-9)
        self.assertGreater(along(hole[2][1], hole[0][0], hole[1][0]), 10)

    def test_png_shows_ink_outside_the_holes_only(self):
        view = cells.view_fields(self.log)
        picture = cells.Picture(self.out["png"], view)
        page = bytes(cells.rgb(view["background"]))

        def ink(low, high):
            (x0, y1), (x1, y0) = picture.pixel_of(*low), picture.pixel_of(*high)
            n = 0
            for py in range(max(0, y0), min(picture.h, y1 + 1)):
                row = picture.data[(py * picture.w + max(0, x0)) * 3:(py * picture.w + min(picture.w, x1 + 1)) * 3]
                n += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] != page)
            return n

        margin = 3 / picture.scale  # pixels in from an outline, which is drawn
        for name, handle, outer, holes, lines in self.areas():
            with self.subTest(name):
                for hole in holes:
                    (x0, y0), (x1, y1) = hole[0], hole[2]
                    self.assertEqual(ink((x0 + margin, y0 + margin), (x1 - margin, y1 - margin)), 0)
                # A strip along the left of the area: hatched.
                (x0, y0), (_, y1) = outer[0], outer[2]
                self.assertGreater(ink((x0 + margin, y0 + margin), (x0 + 9 - margin, y1 - margin)), 200)

    def test_peers_read_the_svg_and_pdf_and_nothing_warns(self):
        r = subprocess.run(["xmllint", "--noout", self.out["svg"]], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = subprocess.run(["pdfinfo", self.out["pdf"]], capture_output=True).stdout.decode()
        self.assertRegex(info, r"Pages:\s+1\n")
        for ext in self.stderr:
            self.assertEqual(cells.warnings_of(self.stderr[ext]), [], ext)


def main():
    global INSPECT, GEN
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    cells.INSPECT = INSPECT
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
