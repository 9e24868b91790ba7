#!/usr/bin/python3
"""dgn-inspect draw of lines whose line styles place point symbols, as a user runs it.

  point_symbols_test.py DGN_INSPECT GENERATOR_DIR

The generator's point-symbol design is drawn to a log, PNG, SVG and PDF. A walk of each style's
strokes in Python (the symbol stroke's start, middle or end, every pattern length, the offset
across the line turned with its segment) gives where each symbol goes: the log places the cell
there within 1e-9 master units. In the PNG (read by ImageMagick), the SVG (drawn by rsvg-convert)
and the PDF (drawn by pdftoppm) there is ink on each symbol's cross stroke, off the line, and none
at the same places beside the line whose point symbol names no cell. With DGN_LOOK_DIR set the
pictures are kept there for a person to look at.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = None
INK = 20  # the background is (1,2,3); hairlines of the SVG drawn by rsvg-convert are faint


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def walk(points, start, period):
    """(point, direction angle) every period from start along the polyline."""
    out, before = [], 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        s = start + period * max(0, math.ceil((before - start) / period))
        while s < before + length:
            t = (s - before) / length
            out.append(((x0 + (x1 - x0) * t, y0 + (y1 - y0) * t), math.atan2(y1 - y0, x1 - x0)))
            s += period
        before += length
    return out


class PointSymbols(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        r = run("/usr/bin/python3", os.path.join(GEN, "point_symbols_gen.py"), cls.tmp)
        assert r.returncode == 0, r.stderr
        sys.path.insert(0, GEN)
        global gen
        import point_symbols_gen as gen  # noqa: E402

    @classmethod
    def tearDownClass(cls):
        look = os.environ.get("DGN_LOOK_DIR")
        if look:
            os.makedirs(look, exist_ok=True)
            for name in os.listdir(cls.tmp):
                if name.startswith("point_symbols.") and not name.endswith(".dgn"):
                    shutil.copy(os.path.join(cls.tmp, name), look)
        shutil.rmtree(cls.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def draw(self, option, name):
        r = run(INSPECT, "draw", option, self.path(name), self.path("point_symbols.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stderr.decode()

    def expected(self, handle):
        """Where a line's symbols go: (origin, angle of the symbol's x axis); none without a cell."""
        style, points = next((s, p) for h, s, p in gen.SYMBOL_LINES if h == handle)
        _, _, mode, angle, across, symbol = gen.SYMBOL_STYLES[style]
        if symbol != gen.CELL_SYMBOL:
            return []
        strokes = [abs(d) for d in gen.DASH]
        at = sum(strokes[:gen.SYMBOL_STROKE]) + {1: 0.0, 3: 0.5, 2: 1.0}[mode] * strokes[gen.SYMBOL_STROKE]
        return [((x - across * math.sin(theta), y + across * math.cos(theta)), theta + math.radians(angle))
                for (x, y), theta in walk(points, at, sum(strokes))]

    def placed(self):
        """The origin and x axis angle of each symbol the log places, per line handle."""
        out, line = {}, None
        with open(self.path("point_symbols.gilog")) as f:
            for text in f:
                m = re.match(r"  draw \S+ h=([0-9A-F]+)", text)
                if m:
                    line = int(m.group(1), 16)
                m = re.match(r"    pushTransform m=\(([^)]*)\)", text)
                if m:
                    v = [float(c) for c in m.group(1).split(",")]
                    out.setdefault(line, []).append(((v[3], v[7]), math.atan2(v[4], v[0])))
        return out

    def test_the_log_places_each_symbol_where_the_walk_puts_it(self):
        err = self.draw("--log", "point_symbols.gilog")
        self.assertEqual(err.count("without a cell are not drawn"), 1, err)
        placed = self.placed()
        for handle, style, _ in gen.SYMBOL_LINES:
            with self.subTest(line=hex(handle), style=style):
                want, got = self.expected(handle), placed.get(handle, [])
                self.assertEqual(len(got), len(want))
                for (p, a), (q, b) in zip(got, want):
                    self.assertLess(math.hypot(p[0] - q[0], p[1] - q[1]), 1e-9, (p, q))
                    self.assertLess(abs(math.remainder(a - b, 2 * math.pi)), 1e-9, (a, b))
        self.assertEqual(sum(len(v) for v in placed.values()), 15)

    # ---- the pictures ----

    def view(self):
        with open(self.path("point_symbols.gilog")) as f:
            view = next(line for line in f if line.startswith("view 0 camera "))
        target = re.search(r"target=\(([^,]+),([^,]+),", view).groups()
        field = re.search(r"field=\(([^,]+),([^)]+)\)", view).groups()
        return [float(v) for v in target + field]

    def pixels(self, png):
        """The PNG's size and its pixels as 8-bit RGB bytes, read by ImageMagick."""
        size = run("identify", "-format", "%w %h", png).stdout.decode().split()
        width, height = int(size[0]), int(size[1])
        data = run("convert", png, "-depth", "8", "rgb:-").stdout
        self.assertEqual(len(data), width * height * 3)
        return width, height, data

    def probes(self):
        """Points on each symbol's cross stroke, off its line, and the same beside the line without
        a cell: (x, y, whether ink is wanted)."""
        reach = 0.012  # along the cross stroke, in master units
        out = []
        cell_lines = [h for h, s, _ in gen.SYMBOL_LINES if gen.SYMBOL_STYLES[s][5] == gen.CELL_SYMBOL]
        for handle in cell_lines:
            for (x, y), a in self.expected(handle):
                out.append((x - reach * math.sin(a), y + reach * math.cos(a), True))
        # The line without a cell lies below a horizontal line of style 10, whose walk it shares.
        bare = next(p for _, s, p in gen.SYMBOL_LINES if gen.SYMBOL_STYLES[s][5] != gen.CELL_SYMBOL)
        twin, twin_points = next((h, p) for h, s, p in gen.SYMBOL_LINES if s == 10 and len(p) == 2)
        dy = bare[0][1] - twin_points[0][1]
        for (x, y), _ in self.expected(twin):
            out.append((x, y + dy + reach, False))
        return out

    def check_picture(self, png, what):
        tx, ty, fw, fh = self.view()
        width, height, rows = self.pixels(png)
        probes = self.probes()
        inked = 0
        for x, y, want in probes:
            px = (x - tx) * width / fw + width / 2
            py = height / 2 - (y - ty) * height / fh
            c, r = int(px), int(py)
            ink = max(rows[3 * (j * width + i) + k] for j in range(r - 1, r + 2) for i in range(c - 1, c + 2)
                      for k in range(3)) > INK
            self.assertEqual(ink, want, (what, x, y, px, py))
            inked += ink
        self.assertEqual(inked, 15, what)
        return width, height

    def test_png_svg_and_pdf_show_the_symbols_along_the_lines(self):
        self.draw("--log", "point_symbols.gilog")
        self.draw("--png", "point_symbols.png")
        width, height = self.check_picture(self.path("point_symbols.png"), "png")
        self.draw("--svg", "point_symbols.svg")
        self.assertEqual(run("xmllint", "--noout", self.path("point_symbols.svg")).returncode, 0)
        r = run("rsvg-convert", "-w", str(width), "-h", str(height), "-b", "black", "-o",
                self.path("point_symbols_svg.png"), self.path("point_symbols.svg"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_picture(self.path("point_symbols_svg.png"), "svg")
        self.draw("--pdf", "point_symbols.pdf")
        self.assertRegex(run("pdfinfo", self.path("point_symbols.pdf")).stdout.decode(), r"Pages:\s+1")
        r = run("pdftoppm", "-png", "-singlefile", "-scale-to-x", str(width), "-scale-to-y", str(height),
                self.path("point_symbols.pdf"), self.path("point_symbols_pdf"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_picture(self.path("point_symbols_pdf.png"), "pdf")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
