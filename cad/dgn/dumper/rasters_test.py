#!/usr/bin/python3
"""dgn-inspect rasters and draw on the generated raster designs, as a user runs them.

  rasters_test.py DGN_INSPECT GENERATOR_DIR

The listing names the file each attachment resolved to ("FILE://palette.png" finds palette.png,
the photo by its alternate name); the area the clip leaves is shapely's area of the generator's
clip less its mask, and of the union of the palette's two clips. The PNG shows, inside the clip,
the G4 scan's pixels as ImageMagick reads the same file (scaled to the placement), the background
inside the mask and outside the clip, and the framed photo. Hostile names stay unloaded with one
warning each; hostile files and clips leave the page drawn within 1 GiB. Every record rewrites
byte for byte. DGN_LOOK_DIR keeps the pictures (PNG, SVG, PDF) for a person to compare with the
images.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from shapely.geometry import Polygon, box

from measured import run, view_fields

INSPECT = None
GEN = None
DIR = None


def inspect(*args, **kw):
    return run(INSPECT, *args, **kw)


def path(name):
    return os.path.join(DIR, "raster", name)


def pixels(image, channels="gray"):
    size = run("identify", "-format", "%w %h", image).stdout.decode().split()
    w, h = int(size[0]), int(size[1])
    data = run("/usr/bin/convert", image, "-depth", "8", channels + ":-").stdout
    return w, h, data


class Picture:
    """A PNG's pixels through ImageMagick, addressed in master units through the log's view."""

    def __init__(self, png, log):
        (self.tx, self.ty, _), (self.fw, self.fh), bg = view_fields(log)
        self.background = ((bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF)
        self.w, self.h, self.data = pixels(png, "rgb")
        assert len(self.data) == self.w * self.h * 3

    def at(self, x, y):
        px, py = int(((x - self.tx) / self.fw + 0.5) * self.w), int((0.5 - (y - self.ty) / self.fh) * self.h)
        k = (py * self.w + px) * 3
        return tuple(self.data[k:k + 3])


class Rasters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.look = os.environ.get("DGN_LOOK_DIR")
        # A sanitizer build reserves its shadow memory up front, which no address-space limit allows.
        cls.limit = 1 << 30
        if b"Sanitizer" in inspect("classes", limit=cls.limit).stderr:
            cls.limit = None
        cls.out = {}
        for name in ("raster", "hostile"):
            log = os.path.join(DIR, name + ".gilog")
            r = inspect("draw", "--log", log, path(name + ".dgn"), limit=cls.limit)
            assert r.returncode == 0, (name, r.stderr)
            with open(log) as f:
                cls.out[name] = (f.read(), r.stderr.decode())
        cls.png = os.path.join(DIR, "raster.png")
        r = inspect("draw", "--png", cls.png, path("raster.dgn"), limit=cls.limit)
        assert r.returncode == 0, r.stderr
        cls.picture = Picture(cls.png, cls.out["raster"][0])
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)
            shutil.copy(cls.png, os.path.join(cls.look, "rasters.png"))
            for kind in ("svg", "pdf"):
                target = os.path.join(cls.look, "rasters." + kind)
                assert inspect("draw", "--" + kind, target, path("raster.dgn")).returncode == 0
            for image in ("scan.tif", "palette.png", "photo.jpg"):
                shutil.copy(path(image), os.path.join(cls.look, "rasters_" + image))

    def test_svg_and_pdf_pages_carry_the_three_images(self):
        # The vector pages embed each attachment's pixels: xmllint reads the SVG, poppler lists the
        # PDF's images at the sizes of the scan, the palette image and the photo.
        svg = os.path.join(DIR, "raster.svg")
        pdf = os.path.join(DIR, "raster.pdf")
        for kind, target in (("svg", svg), ("pdf", pdf)):
            r = inspect("draw", "--" + kind, target, path("raster.dgn"), limit=self.limit)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(subprocess.run(["xmllint", "--noout", svg], capture_output=True).returncode, 0)
        with open(svg) as f:
            self.assertEqual(f.read().count("<image"), 3)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Pages:\s+1\n")
        listing = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, check=True).stdout
        sizes = sorted(tuple(map(int, line.split()[3:5])) for line in listing.splitlines()[2:])
        self.assertEqual(sizes, [(64, 48), (80, 60), (400, 300)])

    def test_listing_names_the_resolved_files(self):
        r = inspect("rasters", path("raster.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertIn('attachment h=A10 file="scan.tif" alternate="" resolved=%s pixels=400x300 depth=1 colors=2'
                      % os.path.realpath(path("scan.tif")), text)
        self.assertIn('attachment h=A20 file="FILE://palette.png" alternate="" resolved=%s pixels=64x48 depth=8 '
                      'colors=4' % os.path.realpath(path("palette.png")), text)
        self.assertIn('attachment h=A30 file="missing.jpg" alternate="photo.jpg" resolved=%s pixels=80x60'
                      % os.path.realpath(path("photo.jpg")), text)
        # Stored pixel vectors of no length come from the extent: 40 m over 400 pixels.
        self.assertIn("origin=(0,0,0) u=(0.1,0,0) v=(-0,0.1,0) extent=(40,30) clip=1", text)
        self.assertRegex(text, r"h=A30 .*\n  .* framed=1 frame=B20")
        self.assertIn("frame h=B20 attachment=A30 layout=6", text)
        self.assertIn("  raster clip records=2 left_out=0\n  clip id=0 mask=0 value=192 boundary=OdDgShape2d\n"
                      "  clip id=1 mask=1 value=192 boundary=OdDgShape2d", text)
        self.assertEqual(r.stderr.decode(), "")

    def test_shown_areas_are_shapelys(self):
        import raster_gen
        scan = Polygon(raster_gen.CLIP).intersection(box(0, 0, raster_gen.SCAN_W, raster_gen.SCAN_H))
        scan = scan.difference(Polygon(raster_gen.MASK))
        palette = Polygon(raster_gen.UNION[0]).union(Polygon(raster_gen.UNION[1]))
        text = inspect("rasters", path("raster.dgn")).stdout.decode()
        areas = [float(a) for a in re.findall(r"shown_area=([0-9.e+-]+)", text)]
        self.assertEqual(len(areas), 2, text)
        self.assertAlmostEqual(areas[0], scan.area, places=6)
        self.assertAlmostEqual(areas[1], palette.area, places=6)

    def test_png_shows_the_scan_inside_the_clip_and_the_background_elsewhere(self):
        import raster_gen
        p = self.picture
        sw, sh, scan = pixels(path("scan.tif"))
        self.assertEqual((sw, sh), (raster_gen.SCAN_W, raster_gen.SCAN_H))
        clip, mask = Polygon(raster_gen.CLIP), Polygon(raster_gen.MASK)
        inside = outside = masked = 0
        # Block centres and points a quarter block in, in pixels from the bottom row.
        for px in range(12, sw, 25):
            for py in range(12, sh, 25):
                x, y = px * 0.1, py * 0.1  # placed at the origin, 0.1 m a pixel
                seen = p.at(x, y)
                from shapely.geometry import Point
                q = Point(px, py)
                if clip.buffer(-3).contains(q) and not mask.buffer(3).contains(q):
                    value = scan[(sh - 1 - py) * sw + px]
                    self.assertEqual(seen, (value,) * 3, (px, py))
                    inside += 1
                elif mask.buffer(-3).contains(q) or not clip.buffer(3).contains(q):
                    self.assertEqual(seen, p.background, (px, py))
                    if mask.contains(q):
                        masked += 1
                    else:
                        outside += 1
        self.assertGreater(inside, 100)
        self.assertGreater(masked, 8)
        self.assertGreater(outside, 8)

    def test_png_shows_the_palette_union_and_the_framed_photo(self):
        p = self.picture
        # The palette at (50, 0), 0.5 m a pixel: red top left and green below it inside the left
        # clip, yellow inside the lower right one, the blue quarter clipped away.
        self.assertEqual(p.at(55, 18), (255, 0, 0))
        self.assertEqual(p.at(55, 6), (0, 255, 0))
        self.assertEqual(p.at(78, 6), (255, 255, 0))
        self.assertEqual(p.at(78, 18), p.background)
        self.assertEqual(p.at(65, 12), p.background)
        # The photo, drawn by its frame at (0, 40): a gradient from orange at the top to navy.
        top, bottom = p.at(8, 51), p.at(8, 41)
        self.assertGreater(top[0], 200)
        self.assertLess(bottom[0], 60)
        self.assertGreater(bottom[2], 80)

    def test_hostile_names_stay_unloaded_with_one_warning_each(self):
        log, stderr = self.out["hostile"]
        # An x.tif lies beside the design: the absolute and the climbing name do not lead to it.
        self.assertTrue(os.path.exists(path("x.tif")))
        self.assertNotIn("File name refused", stderr)
        for warning in ['raster image "/etc/x.tif" not loaded: an absolute name is not followed',
                        'raster image "..\\..\\x.tif" not loaded: a name that climbs out of its folder is not followed',
                        'raster image "\\\\host\\share\\x.tif" not loaded: a network (UNC) name is not followed',
                        'raster image "http://h/x.tif" not loaded: a URL is not followed',
                        'raster image "" not loaded: it has no file name', 'raster image "nothing.tif" not found',
                        "cut.tif cannot be read", "huge.png cannot be read: the image needs more than 256 MiB",
                        "raster frame h=FB0 names no raster attachment",
                        "raster attachment h=FA0 has a clip whose point count passes its record: it clips nothing"]:
            with self.subTest(warning):
                self.assertEqual(stderr.count(warning), 1, stderr)
        listed = inspect("rasters", path("hostile.dgn")).stdout.decode()
        for handle in ("F10", "F20", "F30", "F40", "F50", "F60", "F70", "F80"):
            self.assertRegex(listed, r"attachment h=%s .* resolved=none" % handle)
        # The scan whose clip count passes its record draws unclipped; the line still draws; the
        # frame without attachment shows its outline with a cross.
        self.assertRegex(log, r"image origin=\(0,20,0\) .* width=400 height=300 .* boundary=- ")
        self.assertIn("draw OdDgLine2d h=C02", log)
        self.assertEqual(log.count("image origin="), 1)
        frame = re.search(r"^  draw OdDgRasterFrame h=FB0 [^\n]*\n(.*?)^  end", log, re.M | re.S)
        self.assertIsNotNone(frame, log)
        self.assertEqual(re.findall(r"polyline n=(\d+)", frame.group(1)), ["6", "2"])
        # 2^32 - 1 clip records claimed, one there; the bomb's clip stops at the cap.
        self.assertIn("raster clip records=1 left_out=4294967294", listed)

    def test_records_rewrite_byte_for_byte(self):
        for name in ("raster.dgn", "hostile.dgn"):
            with self.subTest(name):
                r = inspect("records", path(name), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                self.assertNotIn("rewrite differs", text)
                self.assertGreaterEqual(text.count("rewrite same"), 10)
                self.assertIn("class=OdDgRasterFrame", text)
                self.assertIn("class=OdDgRasterAttachmentComponentGeo", text)

    def test_records_of_the_good_design_are_silent(self):
        # Records are read one at a time, outside a database: a frame there has no model to find
        # its attachment in, which is no fault of the design.
        for args in (("records", path("raster.dgn")), ("records", path("raster.dgn"), "--rewrite")):
            with self.subTest(args):
                r = inspect(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.decode(), "")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    DIR = tempfile.mkdtemp()
    try:
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "raster_gen.py"), DIR], check=True)
        unittest.main(argv=sys.argv[:1])
    finally:
        shutil.rmtree(DIR)
