#!/usr/bin/python3
"""The mixed V7 design of v7_mixed_gen.py (a line, an arc, three dimensions, a multiline with
breaks, a shared cell definition and two instances) as a new user meets it through dgn-inspect.

`draw --svg`, `--png` and `--pdf` each make a page that holds the drawing: the SVG parses as XML with
its paths, the PNG and the PDF (as pdftoppm draws it) have ink beyond the line, arc, multiline and
cells alone, and the drawing log holds the dimensions' texts drawn inside them (the size arrow's
"40.00", the radius's "1", the angle's 45; V7 texts are strokes of the built-in font, so the PDF has
no text layer for pdftotext). With DGN_LOOK_DIR set, the pages are kept there for a person to look
at. Then `v7 rewrite`: the rewrite is a whole number of 512-byte blocks, GDAL reads it as it reads
the original, and `dgn-inspect dimensions` and `cells` list the same of both.

usage: v7_mixed_tool_test.py DGN_INSPECT GENERATOR
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

INSPECT = GENERATOR = None
DEADLINE = 120
SVG = "{http://www.w3.org/2000/svg}"


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=DEADLINE)


def inspect(*args):
    return run(INSPECT, *args)


def keep(path, name):
    """A copy for a person to look at, under DGN_LOOK_DIR when it is set."""
    look = os.environ.get("DGN_LOOK_DIR")
    if look:
        os.makedirs(look, exist_ok=True)
        shutil.copy(path, os.path.join(look, name))


def png_pixels(path):
    """(width, height, rows of bytes, bytes a pixel) of an 8-bit RGB or RGBA PNG without interlace."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows, bpp


def ink(width, rows, bpp):
    """The pixels whose colour is not the most common one (the background)."""
    pixels = [row[i:i + bpp] for row in rows for i in range(0, width * bpp, bpp)]
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    return len(pixels) - counts[background]


def ppm_ink(path):
    """ink() of a binary PPM (P6) as pdftoppm writes it."""
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(m.group(1)), int(m.group(2))
    pixels = data[m.end():]
    return ink(width, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)], 3)


def ogrinfo(path):
    """ogrinfo -al of the design after the line naming its file."""
    out = run("ogrinfo", "-ro", "-al", path).stdout
    lines = out.splitlines(keepends=True)
    assert lines and path in lines[0], out
    return "".join(lines[1:])


class MixedDesign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=DEADLINE)
        cls.design = os.path.join(cls.dir, "v7_mixed.dgn")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def draw(self, kind):
        out = self.path("v7_mixed." + kind)
        r = inspect("draw", "--" + kind, out, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertGreater(os.path.getsize(out), 0)
        keep(out, "v7_mixed." + kind)
        return out

    def test_the_design_loads_whole(self):
        r = inspect("load", self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        for kind, count in (("3 subtype=0", 1), ("16 subtype=0", 1), ("33 subtype=1", 1), ("33 subtype=5", 1),
                            ("33 subtype=11", 1), ("35 subtype=0", 2), ("36 subtype=0", 1)):
            self.assertIn("  elements type=%s count=%d\n" % (kind, count), r.stdout)

    def test_svg_page(self):
        root = ET.parse(self.draw("svg")).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        drawn = [e for e in root.iter() if e.tag in (SVG + "path", SVG + "line", SVG + "polyline")]
        # The line, the arc, the multiline's pieces between its breaks, the two cells' six pieces
        # and the dimensions' lines, terminators and stroked texts.
        self.assertGreaterEqual(len(drawn), 30)

    def test_png_page(self):
        width, height, rows, bpp = png_pixels(self.draw("png"))
        self.assertGreater(width * height, 100000)
        # About 9100 pixels; the geometry without the dimensions inks about 5600.
        self.assertGreater(ink(width, rows, bpp), 7000)

    def test_pdf_page(self):
        pdf = self.draw("pdf")
        self.assertRegex(run("pdfinfo", pdf).stdout, r"Pages: +1\n")
        r = run("pdftoppm", "-r", "72", "-singlefile", pdf, self.path("pdf_page"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # About 4100 pixels at 72 dpi; without the dimensions about 2400.
        self.assertGreater(ppm_ink(self.path("pdf_page.ppm")), 3000)

    def test_the_dimension_texts_are_drawn(self):
        log = self.path("v7_mixed.gilog")
        r = inspect("draw", "--log", log, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            text = f.read()
        for dimension, shown in (("OdDgDimSizeArrow", '"40.00"'), ("OdDgDimRadius", '"1"'),
                                 ("OdDgDimAngleSize", '"45')):
            with self.subTest(dimension=dimension):
                block = re.search(r"\n  draw %s h=\w+ flags=0x1\n(.*?)\n  end\n" % dimension, text, re.S)
                self.assertIsNotNone(block, "%s not drawn" % dimension)
                self.assertRegex(block.group(1), r"\btext pos=.*" + re.escape(shown))

    def test_rewrite_reads_as_the_original(self):
        out = self.path("rewritten.dgn")
        r = inspect("v7", "rewrite", self.design, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(out) % 512, 0)
        self.assertEqual(ogrinfo(out), ogrinfo(self.design))
        for command in ("dimensions", "cells"):
            with self.subTest(command=command):
                original, rewritten = inspect(command, self.design), inspect(command, out)
                self.assertEqual(rewritten.returncode, 0, rewritten.stderr)
                self.assertIn("kind=1 class=OdDgDimSizeArrow" if command == "dimensions" else
                              'shared cell definition h=', original.stdout)
                self.assertEqual(rewritten.stdout, original.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    INSPECT, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
