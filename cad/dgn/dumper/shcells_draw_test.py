#!/usr/bin/python3
"""dgn-inspect draw of area patterns and shared cells, as a user runs it.

  shcells_draw_test.py DGN_INSPECT GENERATOR_DIR

patterns.dgn's hatched and cross-hatched regions (an outer square and two holes) are drawn to a
log, PNG, SVG and PDF: the hatch segments of each region equal shapely's clipping of the same
lattice lines (total length within 1e-9, as many pieces, none inside a hole); the PNG shows the
pattern's colour inside each region and none inside its holes; the SVG passes xmllint and the
PDF has one page. patterns_hostile.dgn's too-fine hatch stops at the cap with one warning. shared_cells.dgn draws to
all four with one warning each for its self-holding and too-deep definitions. shared_styles.dgn's
styled line draws its dashes at the scale of the instance that places it. With DGN_LOOK_DIR
set the pictures are kept there for a person to look at.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from shapely.geometry import LineString, Polygon

import cells_draw_test as cells

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import v8_designs  # noqa: E402

INSPECT = GEN = None


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


class Drawn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Copies of its designs in a folder of its own: the pictures are written beside them.
        cls.designs = v8_designs.Designs(
            GEN, copy=["patterns.dgn", "patterns_hostile.dgn", "shared_cells.dgn", "shared_styles.dgn"])
        cls.dir = cls.designs.folder
        sys.path.insert(0, GEN)
        import shcells_gen
        cls.gen = shcells_gen
        cls.look = os.environ.get("DGN_LOOK_DIR")
        cls.out, cls.stderr = {}, {}
        for design in ("patterns", "patterns_hostile", "shared_cells", "shared_styles"):
            for ext in ("gilog", "png", "svg", "pdf"):
                path = os.path.join(cls.dir, f"{design}.{ext}")
                option = "--log" if ext == "gilog" else "--" + ext
                r = run(INSPECT, "draw", option, path, os.path.join(cls.dir, design + ".dgn"))
                assert r.returncode == 0, r.stderr
                cls.out[design, ext] = path
                cls.stderr[design, ext] = r.stderr.decode()
                if cls.look:
                    os.makedirs(cls.look, exist_ok=True)
                    shutil.copy(path, cls.look)

    @classmethod
    def tearDownClass(cls):
        cls.designs.close()

    def log(self, design):
        with open(self.out[design, "gilog"], encoding="utf-8") as f:
            return f.read()

    def regions(self):
        """(name, region dict, outer, holes) of each patterned region, in master units."""
        g = self.gen
        for name, r in g.PATTERN_REGIONS.items():
            yield name, r, g.moved(g.PATTERN_OUTER, r["at"]), [g.moved(h, r["at"]) for h in g.PATTERN_HOLES]

    def test_hatch_equals_shapelys_clipping(self):
        draws = cells.draws_by_handle(cells.parse_tree(self.log("patterns")))
        for name, r, outer, holes in self.regions():
            with self.subTest(name):
                segments = [cells.points_of(op) for op in draws[r["handle"]][0].own("polyline")
                            if op.startswith("polyline n=2 ")]
                total = sum(math.dist(a[:2], b[:2]) for a, b in segments)
                region = Polygon(outer, holes)
                ox, oy = outer[0]
                want, pieces = 0.0, 0
                for angle, spacing in r["families"]:
                    dx, dy = math.cos(angle), math.sin(angle)
                    nx, ny = -dy, dx
                    across = [(x - ox) * nx + (y - oy) * ny for x, y in outer]
                    for k in range(math.ceil(min(across) / spacing), math.floor(max(across) / spacing) + 1):
                        s = k * spacing
                        bx, by = ox + nx * s, oy + ny * s
                        cut = region.intersection(LineString([(bx - dx * 1e3, by - dy * 1e3),
                                                              (bx + dx * 1e3, by + dy * 1e3)]))
                        want += cut.length
                        pieces += sum(1 for p in getattr(cut, "geoms", [cut]) if p.length > 0)
                self.assertAlmostEqual(total, want, delta=1e-9 * want)
                self.assertEqual(len(segments), pieces)
                for a, b in segments:
                    mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
                    for hole in holes:
                        self.assertFalse(Polygon(hole).buffer(-1e-9).contains(LineString([a[:2], b[:2]]).interpolate(0.5)),
                                         (name, mid))

    def test_png_shows_the_pattern_outside_the_holes_only(self):
        log = self.log("patterns")
        view = cells.view_fields(log)
        picture = cells.Picture(self.out["patterns", "png"], view)
        page = bytes(cells.rgb(view["background"]))

        def ink(low, high):
            """Pixels that are not the page in the box of drawing points low..high."""
            (x0, y1), (x1, y0) = picture.pixel_of(*low), picture.pixel_of(*high)
            n = 0
            for py in range(max(0, y0), min(picture.h, y1 + 1)):
                row = picture.data[(py * picture.w + max(0, x0)) * 3:(py * picture.w + min(picture.w, x1 + 1)) * 3]
                n += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] != page)
            return n

        margin = 3 / picture.scale  # pixels in from an outline, which is drawn
        for name, r, outer, holes in self.regions():
            with self.subTest(name):
                for hole in holes:
                    (x0, y0), (x1, y1) = hole[0], hole[2]
                    self.assertEqual(ink((x0 + margin, y0 + margin), (x1 - margin, y1 - margin)), 0)
                # The strip left of the first hole: hatched.
                (x0, y0), (x1, _) = outer[0], holes[0][0]
                self.assertGreater(ink((x0 + margin, y0 + margin), (x1 - margin, outer[2][1] - margin)), 200)

    def test_symbols_on_their_lattice_cut_to_the_region(self):
        g, r = self.gen, self.gen.SYMBOL
        draws = cells.draws_by_handle(cells.parse_tree(self.log("patterns")))
        region = draws[r["handle"]][0]
        symbols = [d for d in region.children if d.handle == r["definition"]]
        # The lattice over the region's box, through its first vertex: steps of space + size.
        outer = g.moved(g.PATTERN_OUTER, r["at"])
        ox, oy = outer[0]
        a = r["angle"]
        d1, d2 = r["spaces"][0] + r["size"] * r["scale"], r["spaces"][1] + r["size"] * r["scale"]
        us = [((x - ox) * math.cos(a) + (y - oy) * math.sin(a)) / d2 for x, y in outer]
        vs = [(-(x - ox) * math.sin(a) + (y - oy) * math.cos(a)) / d1 for x, y in outer]
        nu = math.ceil(max(us)) - math.floor(min(us)) + 1
        nv = math.ceil(max(vs)) - math.floor(min(vs)) + 1
        self.assertEqual(len(symbols), nu * nv)
        self.assertEqual(len(region.own("pushClip")), 1, region.ops[:5])
        self.assertEqual(len(region.own("popClip")), 1)
        # In the picture nothing shows inside the holes, and symbols show around them.
        log = self.log("patterns")
        view = cells.view_fields(log)
        picture = cells.Picture(self.out["patterns", "png"], view)
        page = bytes(cells.rgb(view["background"]))
        margin = 3 / picture.scale

        def ink(low, high):
            (x0, y1), (x1, y0) = picture.pixel_of(*low), picture.pixel_of(*high)
            return sum(1 for py in range(max(0, y0), min(picture.h, y1 + 1))
                       for px in range(max(0, x0), min(picture.w, x1 + 1))
                       if picture.data[(py * picture.w + px) * 3:(py * picture.w + px) * 3 + 3] != page)

        for hole in [g.moved(h, r["at"]) for h in g.PATTERN_HOLES]:
            (x0, y0), (x1, y1) = hole[0], hole[2]
            self.assertEqual(ink((x0 + margin, y0 + margin), (x1 - margin, y1 - margin)), 0)
        self.assertGreater(ink((ox + margin, oy + margin), (ox + 10 - margin, oy + 40 - margin)), 100)

    def test_too_fine_a_hatch_stops_at_the_cap(self):
        for ext in ("gilog", "png", "svg", "pdf"):
            self.assertEqual(self.stderr["patterns", ext], "")
            warnings = cells.warnings_of(self.stderr["patterns_hostile", ext])
            self.assertEqual(len(warnings), 1, warnings)
            self.assertIn("h=4200", warnings[0])
            self.assertIn("more than the 1000000 an element may draw", warnings[0])
        # The region after it still draws its hatch.
        draws = cells.draws_by_handle(cells.parse_tree(self.log("patterns_hostile")))
        self.assertGreater(len(draws[0x4000][0].own("polyline n=2")), 10)

    def test_svg_and_pdf_as_peers_read_them(self):
        for design in ("patterns", "shared_cells", "shared_styles"):
            with self.subTest(design):
                r = run("xmllint", "--noout", self.out[design, "svg"])
                self.assertEqual(r.returncode, 0, r.stderr)
                info = run("pdfinfo", self.out[design, "pdf"]).stdout.decode()
                self.assertRegex(info, r"Pages:\s+1\n")

    def test_shared_cells_draw_with_one_warning_per_hostile_definition(self):
        for ext in ("gilog", "png", "svg", "pdf"):
            warnings = cells.warnings_of(self.stderr["shared_cells", ext])
            self.assertEqual(len(warnings), 2, warnings)
            self.assertTrue(any("reaches itself" in w for w in warnings), warnings)
            self.assertTrue(any("deeper than 64" in w for w in warnings), warnings)
        # The twelve instances; the definitions drawn: one for each of the eleven instances that
        # find theirs, NEST's inner BOX, and 63 more of the chain C0..C99 (64 levels in all).
        log = self.log("shared_cells")
        self.assertEqual(len(re.findall(r"draw OdDgSharedCellReference", log)), 12)
        self.assertEqual(len(re.findall(r"draw OdDgSharedCellDefinition", log)), 11 + 1 + 63)

    def test_line_styles_in_instances_scale_with_them(self):
        # shared_styles.dgn's line of a design line style: the model's own, and DASHED's through
        # instances of scale 1, 2 and (OUTER's inner instance) 3. Each dash array is the model
        # line's times the instance's scale.
        with open(self.out["shared_styles", "svg"], encoding="utf-8") as f:
            svg = f.read()
        arrays = [[float(v) for v in a.replace(",", " ").split()] for a in re.findall(r'stroke-dasharray="([^"]+)"', svg)]
        self.assertEqual(len(arrays), 4, arrays)
        base = min(arrays, key=lambda a: a[0])
        ratios = sorted(round(a[0] / base[0], 3) for a in arrays)
        self.assertEqual(ratios, [1.0, 1.0, 2.0, 3.0])
        for a in arrays:
            k = a[0] / base[0]
            self.assertEqual(len(a), len(base))
            for x, y in zip(a, base):
                self.assertAlmostEqual(x, y * k, delta=0.002 * k)

    def test_cells_lists_instances_and_definitions(self):
        r = run(INSPECT, "cells", os.path.join(self.dir, "shared_cells.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        found = re.findall(r'^  shared cell instance name="(\w+)" definition=(\S+) .* class_map=(0x\w+)$', out, re.M)
        self.assertEqual(len(found), 12)
        self.assertIn(("MISSING", "none", "0x0001"), found)
        # "box" finds BOX by name in any case; the one whose dependency names NEST finds BOX too.
        self.assertEqual([f for f in found if f[0].upper() == "BOX"], [(n, "h=2000", "0x0005") for n in
                                                                       ["BOX"] * 5 + ["BOX", "box", "BOX"]])
        self.assertEqual(len(re.findall(r"^  shared cell definition h=", out, re.M)), 3 + self.gen.CHAIN_LENGTH)


def main():
    global INSPECT, GEN
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    cells.INSPECT = INSPECT
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
