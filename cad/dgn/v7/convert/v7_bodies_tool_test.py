#!/usr/bin/python3
"""The 3D V7 design of v7_bodies_gen.py (a line carrying two tags, an attachment of a small plan
written beside it, a B-spline curve, a B-spline surface, a cone and a solid of projection) as a new
user meets it through programs.

`dgn-inspect load` lists each family; `draw --svg`, `--png` and `--pdf` each make a page that holds
the drawing: the SVG parses as XML with its paths, the PNG and the PDF (as pdftoppm draws it) have
ink well beyond the plain lines alone; the drawing log holds every body with its primitive, the tag
values (which `dgn-inspect tags` lists) drawn where their origins lie on the line, and the plan's
lines drawn through the attachment, which `dgn-inspect references` lists resolved beside the
design. `v7 rewrite` gives a whole number of 512-byte blocks that GDAL reads as it reads the
original, with the same tags and references listings. Last
Cadrender's `convert` of the design to a PDF and a PNG over HTTP. With DGN_LOOK_DIR set, every page
is kept there for a person to look at.

usage: v7_bodies_tool_test.py DGN_INSPECT GENERATOR CADRENDER
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../testing"))
import cadrender_service  # noqa: E402
from v7_mixed_tool_test import SVG, ink, keep, ogrinfo, png_pixels, ppm_ink  # noqa: E402

INSPECT = GENERATOR = CADRENDER = None
DEADLINE = 120
# What `load` counts of the model: the line and the solid's four rule lines (3), the solid's two
# squares (6) and the solid (19), the curve's and the surface's four pole rows (21), the cone (23),
# the surface (24) with its boundary (25) and weight rows (28), the curve (27), the two tags (37),
# the reference order (66/33) and the attachment (100).
FAMILIES = (("3 subtype=1", 5), ("6 subtype=1", 2), ("19 subtype=0", 1), ("21 subtype=1", 5), ("23 subtype=0", 1),
            ("24 subtype=0", 1), ("25 subtype=0", 1), ("27 subtype=1", 1), ("28 subtype=0", 4), ("37 subtype=0", 2),
            ("66 subtype=33", 1), ("100 subtype=0", 1))
# Each body as the drawing log names it, and the primitive it is drawn with.
BODIES = (("OdDgBSplineCurve3d", "nurbs degree=3 "), ("OdDgBSplineSurface", "shell "), ("OdDgCone", "mesh rows=2 "),
          ("OdDgSolid", "shell "))
# The whole page inks about 18100 pixels of the PNG and 9400 of the PDF at 72 dpi, in 24 SVG pieces;
# the line and the plan's lines alone about 3900 and 1500; without the surface about 9900 and 4700,
# without the cone, the solid, the curve or the tags about 16600 to 17300 and 8400 to 9000.
PNG_INK, PDF_INK, SVG_PIECES = 15000, 7500, 20
# Cadrender's A4 page (portrait): about 5400 pixels of the PDF at 72 dpi and 10900 of the PNG.
SERVICE_PDF_INK, SERVICE_PNG_INK = 4000, 8000


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=DEADLINE)


def inspect(*args):
    return run(INSPECT, *args)


class BodiesDesign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=DEADLINE)
        cls.design = os.path.join(cls.dir, "v7_bodies.dgn")
        log = os.path.join(cls.dir, "v7_bodies.gilog")
        cls.drawn = inspect("draw", "--log", log, cls.design)
        with open(log) as f:
            cls.log = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def draw(self, kind):
        out = self.path("v7_bodies." + kind)
        r = inspect("draw", "--" + kind, out, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertGreater(os.path.getsize(out), 0)
        keep(out, "v7_bodies." + kind)
        return out

    def test_the_design_loads_every_family(self):
        r = inspect("load", self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        # The line, the two tags, the attachment and its order, the curve, the surface, the cone and
        # the solid with its six components.
        for kind, count in FAMILIES:
            self.assertIn("  elements type=%s count=%d\n" % (kind, count), r.stdout)

    def test_svg_page(self):
        root = ET.parse(self.draw("svg")).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        drawn = [e for e in root.iter() if e.tag in (SVG + "path", SVG + "line", SVG + "polyline")]
        self.assertGreaterEqual(len(drawn), SVG_PIECES)

    def test_png_page(self):
        width, height, rows, bpp = png_pixels(self.draw("png"))
        self.assertGreater(width * height, 100000)
        self.assertGreater(ink(width, rows, bpp), PNG_INK)

    def test_pdf_page(self):
        pdf = self.draw("pdf")
        self.assertRegex(run("pdfinfo", pdf).stdout, r"Pages: +1\n")
        r = run("pdftoppm", "-r", "72", "-singlefile", pdf, self.path("pdf_page"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(ppm_ink(self.path("pdf_page.ppm")), PDF_INK)

    def block(self, name):
        """The lines of the first drawn element of that class in the drawing log."""
        found = re.search(r"\n  draw %s h=\w+ flags=0x1\n(.*?)\n  end\n" % name, self.log, re.S)
        self.assertIsNotNone(found, "%s not drawn" % name)
        return found.group(1)

    def test_every_body_is_drawn(self):
        self.assertEqual((self.drawn.returncode, self.drawn.stderr), (0, ""))
        for name, primitive in BODIES:
            with self.subTest(name=name):
                self.assertIn("\n    " + primitive, "\n" + self.block(name))

    def test_the_tag_values_are_drawn_on_the_line(self):
        r = inspect("tags", self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r'(?m)^set h=\w+ name="PART" definitions=2$')
        self.assertRegex(r.stdout, r'tag h=\w+ set="PART" name="NAME" type=1 value="Bracket"\n'
                                   r'  tag h=\w+ set="PART" name="COUNT" type=3 value="42"\n')
        # Their origins a quarter and three quarters along the line (0, 0) to (3, 0), lifted 0.3;
        # the texts hang their size (0.2) below them.
        drawn = re.findall(r'^    text pos=\(([-\d.e]+),([-\d.e]+),0\) .* "([^"]*)"$', self.log, re.M)
        self.assertEqual([v for _, _, v in drawn], ["Bracket", "42"])
        for (x, y, _), at in zip(drawn, (0.75, 2.25)):
            self.assertAlmostEqual(float(x), at, places=5)
            self.assertAlmostEqual(float(y), 0.1, places=5)

    def test_the_plan_is_drawn_through_its_attachment(self):
        r = inspect("references", self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r'(?m)^attachment h=\w+ file="v7_bodies_plan.dgn" full="" model="" logical="" '
                                   r'resolved=%s$' % re.escape(self.path("v7_bodies_plan.dgn")))
        self.assertIn(" master=(0,4,0) ", r.stdout)
        # The plan's three lines, drawn through the attachment moved up by 4.
        block = self.block("OdDgReferenceAttachmentHeader")
        self.assertIn("pushTransform m=(1,0,0,0,0,1,0,4,0,0,1,0,", block)
        lines = re.findall(r"draw OdDgLine2d h=\w+ flags=0x1\n(?:.*\n)*?\s*polyline n=2 normal=- marker=-1 (.*)", block)
        self.assertEqual(lines, ["(0,0,0) (2,0,0)", "(0,1,0) (2,1,0)", "(0,0,0) (2,1,0)"])

    def test_rewrite_reads_as_the_original(self):
        out = self.path("rewritten.dgn")
        r = inspect("v7", "rewrite", self.design, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(out) % 512, 0)
        self.assertEqual(ogrinfo(out), ogrinfo(self.design))
        for command in ("tags", "references"):
            with self.subTest(command=command):
                original, rewritten = inspect(command, self.design), inspect(command, out)
                self.assertEqual(rewritten.returncode, 0, rewritten.stderr)
                self.assertIn('name="PART"' if command == "tags" else 'file="v7_bodies_plan.dgn"', original.stdout)
                self.assertEqual(rewritten.stdout, original.stdout)


class Service(unittest.TestCase):
    """Cadrender over HTTP on a port of its own: the design to a PDF and a PNG with ink."""

    def setUp(self):
        self.tmp_dir = tempfile.TemporaryDirectory()
        self.tmp = self.tmp_dir.name
        subprocess.run(["/usr/bin/python3", GENERATOR, os.path.join(self.tmp, "gen")], check=True, timeout=DEADLINE)
        try:
            self.child, self.port = cadrender_service.start(CADRENDER, self.tmp)
        except RuntimeError:
            self.tmp_dir.cleanup()
            raise

    def tearDown(self):
        cadrender_service.stop(self.child)
        self.tmp_dir.cleanup()

    def convert(self, kind, dest):
        src = os.path.join(self.tmp, "gen", "v7_bodies.dgn")
        body = json.dumps({"data": {"src": src, "destFormat": kind, "pageNumber": 0, "dest": dest}}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/VCS/convert" % self.port, data=body, headers={
            "Zentrova-Parent-Name": "v7bodies", "Zentrova-Parent-Pid": "1", "Zentrova-Parent-Taskid": "1"})
        with urllib.request.urlopen(request, timeout=DEADLINE) as reply:
            return reply.status

    def test_the_design_to_a_pdf_and_a_png_with_ink(self):
        pdf, png = os.path.join(self.tmp, "out", "v7_bodies.pdf"), os.path.join(self.tmp, "out", "v7_bodies.png")
        self.assertEqual(self.convert("pdf", pdf), 200)
        keep(pdf, "v7_bodies_cadrender.pdf")
        self.assertRegex(run("pdfinfo", pdf).stdout, r"Pages: +1\n")
        r = run("pdftoppm", "-r", "72", "-singlefile", pdf, os.path.join(self.tmp, "page"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(ppm_ink(os.path.join(self.tmp, "page.ppm")), SERVICE_PDF_INK)
        self.assertEqual(self.convert("png", png), 200)
        keep(png, "v7_bodies_cadrender.png")
        width, _, rows, bpp = png_pixels(png)
        self.assertGreater(ink(width, rows, bpp), SERVICE_PNG_INK)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    INSPECT, GENERATOR, CADRENDER = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
