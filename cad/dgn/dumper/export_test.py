#!/usr/bin/python3
"""dgn-inspect export as a user runs it.

  export_test.py DGN_INSPECT GENERATOR_DIR

The README's sample design (make_v8.py --sample) converted to the three formats and read back by
the peers (pdfinfo, xmllint, ImageMagick's identify), the PNG against poppler's rendering of the
PDF at the same resolution; the second model by its index; a partly read design (exit 4,
"partial"); a file that is no V8 design (the kit's code 57 naming the missing V7 reader); usage
errors.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = None
# Hairline anti-aliasing of cairo and poppler: measured about 2,000 of the page's 891,662 pixels.
PNG_PDF_PIXELS = 6000


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dgn-export-")
        cls.sample = os.path.join(cls.dir, "sample.dgn")
        assert run("/usr/bin/python3", os.path.join(GEN, "make_v8.py"), "--sample", cls.sample).returncode == 0
        sys.path.insert(0, GEN)
        import export_gen
        cls.partial = os.path.join(cls.dir, "partial.dgn")
        export_gen.make_partial(cls.partial)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_three_formats_read_back_by_peers(self):
        for ext in ("svg", "pdf", "png"):
            r = run(INSPECT, "export", self.sample, self.out("s." + ext))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout.decode(), r"^exported bytes=\d+\n$")
        info = run("pdfinfo", self.out("s.pdf")).stdout.decode()
        self.assertIn("Pages:           1\n", info)
        self.assertIn("595.276 x 841.89 pts (A4)", info)
        self.assertEqual(run("xmllint", "--noout", self.out("s.svg")).returncode, 0)
        self.assertEqual(run("identify", "-format", "%m %wx%h", self.out("s.png")).stdout.decode(), "PNG 794x1123")
        self.assertEqual(run("pdftoppm", "-r", "96", "-png", "-singlefile", self.out("s.pdf"),
                             self.out("poppler")).returncode, 0)
        diff = run("compare", "-metric", "AE", "-fuzz", "10%", self.out("s.png"), self.out("poppler.png"), "null:")
        self.assertLess(float(diff.stderr.decode().split()[0]), PNG_PDF_PIXELS)

    def test_filled_region_area(self):
        """The gradient's pixels against shapely's area of its shape, at the scale the line along
        the bottom of the plan shows."""
        from shapely.geometry import Polygon
        import export_gen
        png = self.out("area.png")
        self.assertEqual(run(INSPECT, "export", self.sample, png).returncode, 0)
        text = run("convert", png, "-depth", "8", "txt:-").stdout.decode().splitlines()[1:]
        pixels = {}
        for line in text:
            at, _, rest = line.partition(":")
            x, y = (int(v) for v in at.split(","))
            r, g, b = (int(v) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
            pixels[(x, y)] = (r, g, b)
        ink = [(x, y) for (x, y), c in pixels.items() if min(c) < 200]
        bottom = max(y for _, y in ink)
        row = [x for x, y in ink if y >= bottom - 2]
        (x0, y0), (x1, y1) = export_gen.SAMPLE_LINE
        scale = (max(row) - min(row) + 1) / (x1 - x0)  # pixels per UOR
        green = sum(1 for r, g, b in pixels.values() if g > 120 and r < 100 and b < 100)
        area = Polygon(export_gen.SAMPLE_GRADIENT).area * scale * scale
        self.assertAlmostEqual(green / area, 1.0, delta=0.02)

    def ink(self, png):
        """The pixels of `png` darker than a light grey."""
        text = run("convert", png, "-depth", "8", "txt:-").stdout.decode().splitlines()[1:]
        dark = []
        for line in text:
            at, _, rest = line.partition(":")
            x, y = (int(v) for v in at.split(","))
            if min(int(v) for v in rest.split("(")[1].split(")")[0].split(",")[:3]) < 200:
                dark.append((x, y))
        return dark

    def test_view_clip_element_clips_every_format(self):
        """The plan's view names a rectangle as its clip element: exported (PNG, PDF by poppler,
        SVG by rsvg) and drawn, the plan has ink inside it and none to its right, where the shape
        and the gradient stand; a clip of two points is told once and the plan drawn whole.
        Rows: the clip alone; with a mask element, inside which nothing draws while the line
        string runs up to its edges; with a filled square of another design attached under the
        plan, which draws in the view of its own under the plan's line (exported pictures; the
        drawing draws attachments where the model stands) and is cut by the clip too."""
        import export_gen
        from PIL import Image
        clipped, bad = self.out("clipped.dgn"), self.out("clip_two_points.dgn")
        export_gen.make_clipped(clipped)
        export_gen.make_clipped(bad, [(100000, 100000), (2200000, 100000)])
        (x0, y0), _, (x1, y1), _ = export_gen.CLIP_RECT

        def pictures(design, tag):
            for ext in ("png", "pdf", "svg"):
                r = run(INSPECT, "export", design, self.out(f"{tag}.{ext}"))
                self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(run("pdftoppm", "-r", "96", "-png", "-singlefile", self.out(f"{tag}.pdf"),
                                 self.out(f"{tag}-pdf")).returncode, 0)
            self.assertEqual(run("rsvg-convert", "-w", "794", "-h", "1123", "-b", "white", "-o",
                                 self.out(f"{tag}-svg.png"), self.out(f"{tag}.svg")).returncode, 0)
            r = run(INSPECT, "draw", "--png", self.out(f"{tag}-draw.png"), design)
            self.assertEqual(r.returncode, 0, r.stderr)
            return {name: self.ink(self.out(f"{tag}{name}.png")) for name in ("", "-pdf", "-svg", "-draw")}

        def box(points):
            xs, ys = [x for x, _ in points], [y for _, y in points]
            return min(xs), min(ys), max(xs), max(ys)

        rows = [("clipped", {}), ("masked", {"mask": True}), ("referenced", {"reference": True})]
        for tag, options in rows:
            design = clipped if not options else self.out(f"{tag}.dgn")
            if options:
                export_gen.make_clipped(design, **options)
            for name, dark in pictures(design, tag).items():
                with self.subTest(row=tag, picture=name or "png"):
                    # The clip's own outline spans the plan's ink from top to bottom: the scale.
                    top, bottom = min(y for _, y in dark), max(y for _, y in dark)
                    left = min(x for x, _ in dark)
                    scale = (bottom - top) / (y1 - y0)
                    right = left + (x1 - x0) * scale
                    self.assertEqual([p for p in dark if p[0] > right + 3], [])
                    self.assertGreater(sum(1 for x, _ in dark if x < right - 3), 1000)

                    def pixel(x, y):
                        return left + (x - x0) * scale, top + (y1 - y) * scale
                    if options.get("mask"):
                        (mx0, my1), (mx1, my0) = pixel(*export_gen.CLIP_MASK[0]), pixel(*export_gen.CLIP_MASK[2])
                        inside = [p for p in dark if mx0 + 3 < p[0] < mx1 - 3 and my0 + 3 < p[1] < my1 - 3]
                        self.assertEqual(inside, [])
                        edge = [p for p in dark if mx0 - 6 < p[0] < mx1 + 6 and my0 - 6 < p[1] < my1 + 6
                                and not (mx0 + 3 < p[0] < mx1 - 3 and my0 + 3 < p[1] < my1 - 3)]
                        self.assertGreater(len(edge), 10)
                    if options.get("reference"):
                        picture = Image.open(self.out(f"{tag}{name}.png")).convert("RGB")
                        sx0, sy1 = pixel(*export_gen.REFERENCE_SQUARE[0])
                        sx1, sy0 = pixel(*export_gen.REFERENCE_SQUARE[2])
                        sx1 = min(sx1, right)
                        fill = [(x, y) for x in range(int(sx0) + 3, int(sx1) - 3) for y in range(int(sy0) + 3,
                                                                                                  int(sy1) - 3)
                                if picture.getpixel((x, y))[0] > 150 and picture.getpixel((x, y))[2] < 100]
                        # The square's fill shows inside the clip, and nothing of it to the right.
                        self.assertGreater(len(fill), 0.8 * (sx1 - sx0 - 6) * (sy1 - sy0 - 6))
                        # The plan's line runs over the square, not under it.
                        _, ly = pixel(0, export_gen.SAMPLE_LINE[0][1])
                        line = [(x, y) for x in range(int(sx0) + 3, int(sx1) - 3)
                                for y in range(int(ly) - 2, int(ly) + 3) if picture.getpixel((x, y))[2] > 95]
                        self.assertGreater(len(line), 0.8 * (sx1 - sx0 - 6))
        for name, dark in pictures(bad, "bad").items():
            with self.subTest(picture=name or "png", clip="two points"):
                top, bottom = min(y for _, y in dark), max(y for _, y in dark)
                left = min(x for x, _ in dark)
                self.assertGreater(max(x for x, _ in dark) - left, 1.5 * (x1 - x0) * (bottom - top) / (y1 - y0))
        r = run(INSPECT, "export", bad, self.out("bad2.png"))
        self.assertIn("clip element 2300 has no closed outline", r.stderr.decode())

    def test_model_by_index(self):
        r = run(INSPECT, "export", self.sample, self.out("detail.png"), "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run(INSPECT, "export", self.sample, self.out("none.png"), "2")
        self.assertEqual(r.returncode, 3)
        self.assertIn(b"no model 2", r.stderr)
        self.assertFalse(os.path.exists(self.out("none.png")))

    def test_partial_and_foreign_files(self):
        r = run(INSPECT, "export", self.partial, self.out("partial.png"))
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertIn(b"partial", r.stdout)
        self.assertIn(b"Dgn^G/$2", r.stderr)
        text = self.out("notes.dgn")
        with open(text, "w") as f:
            f.write("not a design\n")
        # Neither V8 nor V7: the V7 reader refuses it, as the load does.
        r = run(INSPECT, "export", text, self.out("notes.png"))
        self.assertEqual(r.returncode, 3)
        self.assertIn(b"error=5", r.stdout)
        self.assertIn(b"not a V7 design", r.stderr)
        self.assertFalse(os.path.exists(self.out("notes.png")))

    def test_usage(self):
        for args in ([self.sample], [self.sample, self.out("x.gif")], [self.sample, self.out("x.png"), "-1"],
                     [self.sample, self.out("x.png"), "one"]):
            self.assertEqual(run(INSPECT, "export", *args).returncode, 1, args)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
