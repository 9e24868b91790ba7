#!/usr/bin/python3
"""dgn-inspect linestyles and draw of styled lines, as a user runs them.

  linestyles_test.py DGN_INSPECT GENERATOR_DIR

The generator's styled-line design and line style resource files are listed: the built-in
strokes read back as the very doubles Python reads from their decimal forms, the design's styles
give their line codes, the resource file its positions, names and values; hostile files are
refused with a warning naming them. The design drawn to PNG: along each line ImageMagick's pixels
show ink where a walk of the style's strokes (at the page's scale and the line's scale) puts
dashes and none in the middle of its gaps, each dash's ends (round caps included) within 1.5
pixels of the walk's. The SVG passes xmllint and the PDF has one page. With DGN_LOOK_DIR set the pictures
are kept there for a person to look at.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = None
TOLERANCE_PX = 1.5


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def bits(x):
    return struct.pack(">d", x)


def floats(text):
    return [float(v) for v in text.strip("()").split(",") if v]


class LineStyles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        for option in ("--styled", "--rsc"):
            r = run("/usr/bin/python3", os.path.join(GEN, "linestyle_gen.py"), option, cls.tmp)
            assert r.returncode == 0, r.stderr
        sys.path.insert(0, GEN)
        global linestyle_gen
        import linestyle_gen  # noqa: E402

    @classmethod
    def tearDownClass(cls):
        look = os.environ.get("DGN_LOOK_DIR")
        if look:
            os.makedirs(look, exist_ok=True)
            for name in os.listdir(cls.tmp):
                if name.startswith("styled."):
                    shutil.copy(os.path.join(cls.tmp, name), look)
        shutil.rmtree(cls.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def listing(self, name, status=0):
        r = run(INSPECT, "linestyles", self.path(name))
        self.assertEqual(r.returncode, status, r.stderr)
        return r.stdout.decode(), r.stderr.decode()

    def test_the_designs_styles_with_their_strokes(self):
        out, _ = self.listing("styled.dgn")
        styles = {}
        for line in out.splitlines():
            m = re.match(r"style (\w+) entry=(\d+) .*dashes=(\(.*\))$", line)
            if m:
                styles[int(m.group(2))] = (m.group(1), floats(m.group(3)))
        for n, strokes in linestyle_gen.BUILT_IN.items():
            kind, dashes = styles[n]
            self.assertEqual(kind, "builtin")
            # Bit for bit: the listing's shortest form reads back as the same double.
            self.assertEqual([bits(d) for d in dashes], [bits(s) for s in strokes], n)
        self.assertEqual(styles[8], ("table", linestyle_gen.LINE_CODE_8))
        self.assertEqual(styles[9], ("table", linestyle_gen.COMPOUND_FIRST))
        self.assertIn('definition handle=712 name="DESIGN_COMPOUND" compound components=2', out)

    def test_a_resource_file_lists_every_definition_and_name(self):
        out, _ = self.listing("lstyles.rsc")
        positions = dict(re.findall(r'definition position=(\d+) name="(\w*)"', out))
        self.assertEqual({name: int(p) for p, name in positions.items()}, linestyle_gen.RSC_POSITIONS)
        values = {name: int(v) for name, v in re.findall(r'name "(\w+)" value=(-?\d+)', out)}
        self.assertEqual(values, linestyle_gen.RSC_VALUES)
        self.assertIn('name="RSC_DASH" line_code strokes=(0.2,-0.1)', out)
        # The compound's undefined third component reads as absent, not as the first definition.
        self.assertIn("(lsLC 3 offset=0) (lsLC 4 offset=0.05) (none 0 offset=0.1)", out)
        self.assertIn('name="RSC_SYM" point_symbol scale=1.5 data=40', out)

    def test_hostile_files_are_refused_naming_them(self):
        for name, status in (("lstyles_huge_count.rsc", 2), ("lstyles_huge_dir.rsc", 2),
                             ("lstyles_huge_list.rsc", 2), ("lstyles_name_past.rsc", 4)):
            with self.subTest(name=name):
                out, err = self.listing(name, status)
                warnings = [w for w in err.splitlines() if "warning" in w]
                self.assertEqual(len(warnings), 1, err)
                self.assertIn(name, warnings[0])
        out, _ = self.listing("lstyles_name_past.rsc", 4)
        self.assertEqual(len(re.findall(r"^name ", out, re.M)), 6)

    # ---- the picture ----

    def draw(self, option, name):
        r = run(INSPECT, "draw", option, self.path(name), self.path("styled.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def view(self):
        with open(self.path("styled.gilog")) as f:
            view = next(line for line in f if line.startswith("view 0 camera "))
        target = re.search(r"target=\(([^,]+),([^,]+),", view).groups()
        field = re.search(r"field=\(([^,]+),([^)]+)\)", view).groups()
        return [float(v) for v in target + field]

    def rows(self):
        """The PNG's pixels as rows of the largest channel, read by ImageMagick."""
        out = run("convert", self.path("styled.png"), "-depth", "8", "txt:-").stdout.decode()
        first = out.splitlines()[0]
        width, height = (int(v) for v in re.search(r"(\d+),(\d+),", first).groups())
        rows = [[0] * width for _ in range(height)]
        for line in out.splitlines()[1:]:
            m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
            x, y = int(m.group(1)), int(m.group(2))
            rows[y][x] = max(int(m.group(3)), int(m.group(4)), int(m.group(5)))
        return width, height, rows

    def test_dashes_and_gaps_where_the_strokes_put_them(self):
        self.draw("--log", "styled.gilog")
        self.draw("--png", "styled.png")
        tx, ty, fw, fh = self.view()
        width, height, rows = self.rows()
        px_per_unit = width / fw
        to_x = lambda x: (x - tx) * px_per_unit + width / 2  # noqa: E731
        to_y = lambda y: height / 2 - (y - ty) * height / fh  # noqa: E731
        for handle, style, y, _ in linestyle_gen.STYLED_LINES:
            with self.subTest(style=style):
                row = round(to_y(y) - 0.5)
                ink = [max(rows[r][x] for r in (row - 1, row, row + 1)) > 60 for x in range(width)]
                runs, start = [], None
                for x in range(width + 1):
                    on = x < width and ink[x]
                    if on and start is None:
                        start = x
                    if not on and start is not None:
                        runs.append((start, x))
                        start = None
                dashes, scale = linestyle_gen.dashes_of(style)
                # The walk: from the line's start, dashes on, gaps off, the pattern repeated.
                end = to_x(linestyle_gen.LINE_LENGTH)
                at, i, checked, worst = to_x(0.0), 0, 0, 0.0
                while at < end:
                    length = abs(dashes[i % len(dashes)]) * scale * px_per_unit
                    a, b = at, min(at + length, end)
                    if b - a >= 3 and b < end - 2:
                        middle = int((a + b) / 2)
                        if dashes[i % len(dashes)] > 0:
                            found = [r for r in runs if r[0] <= middle < r[1]]
                            self.assertEqual(len(found), 1, (style, a, b))
                            # Round caps included: they reach half a (one-pixel) line width past.
                            self.assertLessEqual(abs(found[0][0] - a), TOLERANCE_PX, (style, a, found))
                            self.assertLessEqual(abs(found[0][1] - b), TOLERANCE_PX, (style, b, found))
                            worst = max(worst, abs(found[0][0] - a), abs(found[0][1] - b))
                        elif b - a >= 6:
                            self.assertFalse(any(ink[middle - 1:middle + 2]), (style, a, b))
                        checked += 1
                    at += length
                    i += 1
                self.assertGreater(checked, 10)
                print(f"style {style}: {checked} dashes and gaps, dash ends within {worst:.2f} px", file=sys.stderr)

    def test_svg_and_pdf(self):
        self.draw("--svg", "styled.svg")
        self.assertEqual(run("xmllint", "--noout", self.path("styled.svg")).returncode, 0)
        with open(self.path("styled.svg")) as f:
            self.assertGreaterEqual(f.read().count("stroke-dasharray"), 9)
        self.draw("--pdf", "styled.pdf")
        info = run("pdfinfo", self.path("styled.pdf")).stdout.decode()
        self.assertRegex(info, r"Pages:\s+1")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
