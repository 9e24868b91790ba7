#!/usr/bin/python3
"""Texts drawn as a user draws them: dgn-inspect draw on the generator's text_drawing.dgn.

  text_draw_test.py DGN_INSPECT CADKIT_RENDER GENERATOR_DIR

The PDF holds the TrueType strings as text (pdftotext), the SVG is well-formed (xmllint), and the
PNG, decoded by ImageMagick, has ink at every justification point dgn-inspect texts reports (each
text stands on a filled box that reaches past them) and none well outside the boxes. The drawing
log rendered by cadkit-render holds the same TrueType strings. dgn-inspect texts adds each text's
style, justification point and extents.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
RENDER = None
GEN = None
FIXTURES = None

POINT = re.compile(r"justification-point=(-?[\d.e+-]+),(-?[\d.e+-]+),")


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def design():
    return os.path.join(FIXTURES, "text_drawing.dgn")


def justification_points():
    r = run(INSPECT, "texts", design())
    assert r.returncode == 0, r.stderr.decode()
    points, handle = {}, None
    for line in r.stdout.decode().splitlines():
        m = re.match(r"text handle=0x([0-9a-f]+) ", line)
        if m:
            handle = int(m.group(1), 16)
        m = POINT.search(line)
        if m and handle is not None:
            points[handle] = (float(m.group(1)), float(m.group(2)))
    return points


def view_of(log):
    """The first view record's camera target and field, and its page in points."""
    with open(log, encoding="utf-8") as f:
        for line in f:
            if line.startswith("view "):
                t = re.search(r"target=\(([^,]+),([^,]+),", line)
                fld = re.search(r"field=\(([^,]+),([^)]+)\)", line)
                return float(t.group(1)), float(t.group(2)), float(fld.group(1)), float(fld.group(2))
    raise AssertionError("no view in the log")


def pixels(png):
    """(width, height, RGB bytes) of a PNG, decoded by ImageMagick."""
    size = run("identify", "-format", "%w %h", png).stdout.decode().split()
    w, h = int(size[0]), int(size[1])
    raw = run("convert", png, "-depth", "8", "rgb:-").stdout
    assert len(raw) == w * h * 3
    return w, h, raw


class TextDrawing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(dir=FIXTURES)
        for kind in ("log", "png", "svg", "pdf"):
            path = os.path.join(cls.out, "texts." + ("gilog" if kind == "log" else kind))
            r = run(INSPECT, "draw", "--" + kind, path, design())
            assert r.returncode == 0, (kind, r.stderr.decode())

    def path(self, ext):
        return os.path.join(self.out, "texts." + ext)

    def test_pdf_holds_the_truetype_strings(self):
        text = run("pdftotext", self.path("pdf"), "-").stdout.decode()
        self.assertEqual(text.count("Hxy"), 9)
        self.assertIn("Underlined DejaVu", text)
        # Resource font texts are strokes, not text.
        self.assertNotIn("RSC", text)

    def test_svg_is_well_formed(self):
        r = run("xmllint", "--noout", self.path("svg"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def test_ink_at_every_justification_point(self):
        points = justification_points()
        boxed = [h for h in points if h < 0xA80]
        self.assertEqual(len(boxed), len(GEN_TEXTS))
        tx, ty, fw, fh = view_of(self.path("gilog"))
        w, h, raw = pixels(self.path("png"))

        def at(x, y):
            px = int((x - (tx - fw / 2)) / fw * w)
            py = int((1 - (y - (ty - fh / 2)) / fh) * h)
            i = (py * w + px) * 3
            return raw[i:i + 3]

        black = b"\0\0\0"
        for handle in boxed:
            with self.subTest(handle=hex(handle)):
                x, y = points[handle]
                self.assertNotEqual(at(x, y), black, (x, y))
        # Far from any box the page is the background.
        for handle in boxed:
            _, _, code, _, (ox, oy) = GEN_TEXTS[handle]
            self.assertEqual(at(ox / 1e4 - 12, oy / 1e4 + 25), black)

    def test_cadkit_render_of_the_log_holds_the_same_truetype_strings(self):
        out = self.path("render.pdf")
        r = run(RENDER, self.path("gilog"), out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        ours = run("pdftotext", self.path("pdf"), "-").stdout.decode().split()
        theirs = run("pdftotext", out, "-").stdout.decode().split()
        for word in ("Hxy", "Underlined", "DejaVu"):
            self.assertEqual(ours.count(word), theirs.count(word), word)
        # The resource font lives in the drawing's own library, which the log does not carry: the
        # renderer says which font it stood in for, and only that one.
        told = r.stderr.decode()
        self.assertIn('font "CHAR_FAST_FONT" is not available here', told)
        self.assertNotIn('font "DejaVu Sans" is not available', told)

    def test_texts_lists_style_justification_and_extents(self):
        r = run(INSPECT, "texts", design())
        lines = [l for l in r.stdout.decode().splitlines() if l.startswith("  style=")]
        self.assertEqual(len(lines), len(GEN_TEXTS) + 2)
        # No text names a style: the design's active settings (font 3) stand for it.
        self.assertTrue(all(l.startswith("  style=active entry=0 font=3 ") for l in lines), lines[0])
        points = justification_points()
        # Left bottom (code 2) is the origin itself; left top (0) lies one letter height above it.
        by_code = {code: handle for handle, (_, _, code, _, _) in GEN_TEXTS.items()}
        ox, oy = GEN_TEXTS[by_code[2]][4]
        self.assertEqual(points[by_code[2]], (ox / 1e4, oy / 1e4))
        ox, oy = GEN_TEXTS[by_code[0]][4]
        self.assertAlmostEqual(points[by_code[0]][1], oy / 1e4 + 10)


if __name__ == "__main__":
    INSPECT, RENDER, GEN = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, GEN)
    import make_v8  # noqa: E402
    GEN_TEXTS = {t[0]: t for t in make_v8.drawn_texts() if t[0] < 0xA80}
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        work = tempfile.mkdtemp(dir=tmp)
        make_v8.make_text_drawing(tmp, work)
        del sys.argv[1:]
        unittest.main()
