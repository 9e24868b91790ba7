#!/usr/bin/python3
"""V7 graphics through dgn-inspect as a program, against GDAL's pictures.

For each design, `dgn-inspect draw --png` draws the page; `gdal_rasterize` burns the design's lines
and shape outlines (shapes through `ogr2ogr -nlt MULTILINESTRING`, texts left out) onto the same
page extents and size. Every pixel GDAL burns must lie within 2 pixels of our ink, and our ink within
2 pixels of GDAL's. Then the same design through --svg and --pdf, and the damaged designs with their
warnings and status 4. Last the service road: Cadrender's `convert` of a V7 design to an A4 PDF
and a PNG over HTTP. With DGN_LOOK_DIR set, the pages are kept there for a person to look at.

usage: graphics_tool_test.py DGN-INSPECT MAKE_V7_PY CADRENDER
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testing"))
import cadrender_service  # noqa: E402

INSPECT = None
MAKE_V7 = None
CADRENDER = None
SEED2D = "/usr/share/gdal/seed_2d.dgn"
SMALLTEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "shared",
                         "testdata", "dgn", "smalltest.dgn")
REACH = 2


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def keep(path, name):
    """A copy for a person to look at, under DGN_LOOK_DIR when it is set."""
    look = os.environ.get("DGN_LOOK_DIR")
    if look:
        os.makedirs(look, exist_ok=True)
        shutil.copy(path, os.path.join(look, name))


def raw_bands(path, tmp, name):
    """The bands of an image as bytes (through gdal_translate to ENVI: band after band)."""
    out = os.path.join(tmp, name + ".raw")
    r = run("gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ", "-ot", "Byte", path, out)
    assert r.returncode == 0, r.stderr
    info = run("gdalinfo", path).stdout
    w, h = (int(v) for v in re.search(r"Size is (\d+), (\d+)", info).groups())
    with open(out, "rb") as f:
        data = f.read()
    bands = len(data) // (w * h)
    return w, h, [data[i * w * h:(i + 1) * w * h] for i in range(bands)]


def ink(w, h, bands):
    """Pixels whose colour is not the most common one (the background)."""
    counts = {}
    step = max(1, (w * h) // 20000)
    for i in range(0, w * h, step):
        key = tuple(b[i] for b in bands)
        counts[key] = counts.get(key, 0) + 1
    background = max(counts, key=counts.get)
    out = set()
    for i in range(w * h):
        for b, v in zip(bands, background):
            if b[i] != v:
                out.add((i % w, i // w))
                break
    return out


def far_from(points, other, reach=REACH):
    """The points of `points` with no point of `other` within `reach` pixels."""
    offsets = [(dx, dy) for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
               if dx * dx + dy * dy <= reach * reach + 1]
    return [p for p in points if not any((p[0] + dx, p[1] + dy) in other for dx, dy in offsets)]


def dark_pixels(pdf, tmp):
    """Pixels of the PDF's first page, as pdftoppm draws it, whose colour is not the background's."""
    prefix = os.path.join(tmp, "page")
    r = run("pdftoppm", "-r", "72", "-f", "1", "-l", "1", pdf, prefix)
    assert r.returncode == 0, r.stderr
    name = [n for n in os.listdir(tmp) if n.startswith("page") and n.endswith(".ppm")][0]
    with open(os.path.join(tmp, name), "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)  # P6, width, height, maximum, pixels
    w, h = int(fields[1]), int(fields[2])
    pixels = fields[4][-3 * w * h:]
    rgb = [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)]
    sample = rgb[::97]
    background = max(set(sample), key=sample.count)
    return sum(1 for p in rgb if max(abs(a - b) for a, b in zip(p, background)) > 20)


class Pictures(unittest.TestCase):
    def setUp(self):
        self.tmp_dir = tempfile.TemporaryDirectory()
        self.tmp = self.tmp_dir.name
        r = run(sys.executable, MAKE_V7, os.path.join(self.tmp, "gen"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def tearDown(self):
        self.tmp_dir.cleanup()

    def ogr_design(self):
        csv = os.path.join(self.tmp, "ogr.csv")
        with open(csv, "w") as f:
            f.write("WKT,id\n")
            for i in range(8):
                x, y = i * 130.5 - 300, (i % 3) * 90 + 20
                f.write('"LINESTRING (%g %g,%g %g,%g %g)",%d\n' % (x, y, x + 60, y + 70, x + 110, y - 20, i))
                f.write('"POLYGON ((%g %g,%g %g,%g %g,%g %g))",%d\n' % (x, y - 80, x + 50, y - 80, x + 50, y - 30,
                                                                      x, y - 80, i))
        out = os.path.join(self.tmp, "ogr.dgn")
        r = run("ogr2ogr", "-f", "DGN", "-dsco", "SEED=" + SEED2D, "-dsco", "ORIGIN=-500,-300,0", out, csv)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def page(self, design):
        """Our page's world window in GDAL's coordinates (from the global origin)."""
        log = os.path.join(self.tmp, "page.gilog")
        r = run(INSPECT, "draw", "--log", log, design)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            text = f.read()
        m = re.search(r"camera pos=\(([^,]+),([^,]+),[^)]*\).*? field=\(([^,]+),([^)]+)\)", text)
        cx, cy, fw, fh = (float(v) for v in m.groups())
        origin = re.search(r"global-origin=([^,]+),([^,]+),", run(INSPECT, "load", design).stdout)
        ox, oy = float(origin.group(1)), float(origin.group(2))
        return cx - fw / 2 - ox, cy - fh / 2 - oy, cx + fw / 2 - ox, cy + fh / 2 - oy

    def compare(self, design):
        png = os.path.join(self.tmp, "ours.png")
        r = run(INSPECT, "draw", "--png", png, design)
        self.assertEqual(r.returncode, 0, r.stderr)
        w, h, ours = raw_bands(png, self.tmp, "ours")
        xmin, ymin, xmax, ymax = self.page(design)
        lines = os.path.join(self.tmp, "lines.gpkg")
        r = run("ogr2ogr", "-overwrite", "-f", "GPKG", "-nlt", "MULTILINESTRING", "-where", "Type <> 17", "-nln",
                "lines", lines, design)
        self.assertEqual(r.returncode, 0, r.stderr)
        burned = os.path.join(self.tmp, "gdal.tif")
        r = run("gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-init", "0", "-te", repr(xmin), repr(ymin),
                repr(xmax), repr(ymax), "-ts", str(w), str(h), "-l", "lines", lines, burned)
        self.assertEqual(r.returncode, 0, r.stderr)
        _, _, theirs = raw_bands(burned, self.tmp, "gdal")
        a, b = ink(w, h, ours), set((i % w, i // w) for i, v in enumerate(theirs[0]) if v)
        self.assertGreater(len(b), 200, "GDAL burned next to nothing")
        missed = far_from(b, a)
        extra = far_from(a, b)
        self.assertEqual(missed, [], "%d of GDAL's %d pixels lie further than %d px from our ink, e.g. %s"
                         % (len(missed), len(b), REACH, missed[:5]))
        self.assertEqual(extra, [], "%d of our %d ink pixels lie further than %d px from GDAL's, e.g. %s"
                         % (len(extra), len(a), REACH, extra[:5]))
        return len(a), len(b)

    def test_our_ink_and_gdals_burn_agree(self):
        for design in (os.path.join(self.tmp, "gen", "lines2d.dgn"), self.ogr_design()):
            with self.subTest(os.path.basename(design)):
                ours, theirs = self.compare(design)
                print("%s: %d ink pixels of ours, %d burned by GDAL, each within %d px of the other"
                      % (os.path.basename(design), ours, theirs, REACH))

    def test_png_page_kept(self):
        png = os.path.join(self.tmp, "page.png")
        r = run(INSPECT, "draw", "--png", png, os.path.join(self.tmp, "gen", "graphics2d.dgn"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        keep(png, "v7_graphics2d_inspect.png")

    def test_svg_and_pdf_pages(self):
        design = os.path.join(self.tmp, "gen", "graphics2d.dgn")
        for kind in ("svg", "pdf"):
            with self.subTest(kind):
                out = os.path.join(self.tmp, "page." + kind)
                r = run(INSPECT, "draw", "--" + kind, out, design)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                keep(out, "v7_graphics2d_inspect." + kind)
                with open(out, "rb") as f:
                    data = f.read()
                if kind == "svg":
                    self.assertEqual(run("xmllint", "--noout", out).returncode, 0)
                    self.assertGreaterEqual(data.count(b"<path") + data.count(b"<polyline") + data.count(b"<line"), 10)
                else:
                    info = run("pdfinfo", out).stdout
                    self.assertRegex(info, r"Pages: +1\n")
                    # The page as pdftoppm draws it holds the drawing (texts are strokes of the
                    # built-in font, so no text layer to read).
                    self.assertGreater(dark_pixels(out, self.tmp), 2000)


class Damaged(unittest.TestCase):
    """The damaged designs through dgn-inspect load: status 4 and the repair said."""

    def test_repairs(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run(sys.executable, MAKE_V7, tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            cases = [("counts.dgn", "a negative vertex count"),
                     ("chain65535.dgn", "claims more components than follow"),
                     ("nested_cells.dgn", "nests complex elements too deep"),
                     ("texts_cut.dgn", "text byte claimed")]
            for name, said in cases:
                with self.subTest(name):
                    r = run(INSPECT, "load", os.path.join(tmp, name))
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn(said, r.stderr)
            # A sound design of every family: status 0, nothing said.
            r = run(INSPECT, "load", os.path.join(tmp, "graphics2d.dgn"))
            self.assertEqual((r.returncode, r.stderr), (0, ""))


class Service(unittest.TestCase):
    """Cadrender over HTTP on a port of its own: a V7 design to an A4 PDF and a PNG."""

    def setUp(self):
        self.tmp_dir = tempfile.TemporaryDirectory()
        self.tmp = self.tmp_dir.name
        self.assertEqual(run(sys.executable, MAKE_V7, os.path.join(self.tmp, "gen")).returncode, 0)
        try:
            self.child, self.port = cadrender_service.start(CADRENDER, self.tmp)
        except RuntimeError:
            self.tmp_dir.cleanup()
            raise

    def tearDown(self):
        cadrender_service.stop(self.child)
        self.tmp_dir.cleanup()

    def convert(self, src, kind, dest):
        import urllib.request
        body = json.dumps({"data": {"src": src, "destFormat": kind, "pageNumber": 0, "dest": dest}}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/VCS/convert" % self.port, data=body, headers={
            "Zentrova-Parent-Name": "v7graphics", "Zentrova-Parent-Pid": "1", "Zentrova-Parent-Taskid": "1"})
        with urllib.request.urlopen(request, timeout=120) as reply:
            return reply.status

    def test_v7_design_to_an_a4_pdf_that_shows_the_drawing(self):
        src = os.path.join(self.tmp, "gen", "graphics2d.dgn")
        pdf, png = os.path.join(self.tmp, "out", "v7.pdf"), os.path.join(self.tmp, "out", "v7.png")
        self.assertEqual(self.convert(src, "pdf", pdf), 200)
        info = run("pdfinfo", pdf).stdout
        self.assertRegex(info, r"Pages: +1\n")
        size = re.search(r"Page size: +([0-9.]+) x ([0-9.]+) pts", info)
        self.assertEqual((round(float(size.group(1))), round(float(size.group(2)))), (595, 842))
        self.assertGreater(dark_pixels(pdf, self.tmp), 2000)
        self.assertEqual(self.convert(src, "png", png), 200)
        self.assertIn("PNG image", run("file", png).stdout)
        keep(pdf, "v7_graphics2d_cadrender.pdf")
        keep(png, "v7_graphics2d_cadrender.png")


if __name__ == "__main__":
    INSPECT, MAKE_V7, CADRENDER = sys.argv[1], sys.argv[2], sys.argv[3]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
