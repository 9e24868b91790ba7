#!/usr/bin/python3
"""Exploding elements as a user does: dgn-inspect explode on the generator's designs.

  explode_test.py DGN_INSPECT GENERATOR_DIR

A TrueType text (DejaVu Sans) explodes into its glyphs: one filled shape for a glyph of one
contour, a cell of shapes for more, the holes flagged; the contours and their turning sense come
from fontTools reading the same face. Every glyph shape carries a fill colour, a cell one per
shape. A stroked resource font gives lines. A text node explodes into its texts. Unknown handles, words that are no handle, missing
files and elements that do not explode fail with their own exit codes and messages.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None
GEN_TEXTS = None
NODES = None
FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

ENTRY = re.compile(r"^( +)(\S+) type=(\d+)(.*)$")


def run(*args):
    return subprocess.run([INSPECT] + list(args), capture_output=True, timeout=120)


def parts(design, handle):
    """The listed parts as a tree: (class, fields, children) per top-level part."""
    r = run("explode", os.path.join(FIXTURES, design), hex(handle))
    assert r.returncode == 0, (r.returncode, r.stdout.decode(), r.stderr.decode())
    lines = r.stdout.decode().splitlines()
    head = re.match(r"^element handle=0x([0-9a-f]+) class=(\S+) parts=(\d+)$", lines[0])
    assert head and int(head.group(1), 16) == handle, lines[0]
    top, stack = [], []
    for line in lines[1:]:
        m = ENTRY.match(line)
        assert m, line
        depth = len(m.group(1)) // 2
        fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', m.group(4)))
        node = (m.group(2), fields, [])
        del stack[depth - 1:]
        (stack[-1][2] if stack else top).append(node)
        stack.append(node)
    assert len(top) == int(head.group(3)), (len(top), head.group(3))
    return top


def glyph_contours(text):
    """Per non-blank character of the text: its contours' count and how many turn the other way
    than the outer ones (the holes), read by fontTools from the face; None without it."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        return None
    if not os.path.exists(FACE):
        return None
    font = TTFont(FACE)
    glyf, cmap = font["glyf"], font.getBestCmap()
    out = []
    for ch in text:
        if ch == " ":
            continue
        g = glyf[cmap[ord(ch)]]
        coords, ends, _ = g.getCoordinates(glyf)
        start, holes, contours = 0, 0, 0
        for end in ends:
            pts = coords[start:end + 1]
            start = end + 1
            # A contour of fewer than three points encloses nothing.
            if len(pts) < 3:
                continue
            contours += 1
            area = sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                       for i in range(len(pts)))
            # TrueType outer contours turn clockwise, holes counter-clockwise.
            holes += area > 0
        out.append((ch, contours, holes))
    return out


COLORED = 0xC01


def make_colored_text(out, tmp):
    """colored_text.dgn: text_drawing.dgn's fonts with one TrueType text in colour 5, built from
    the generator's records."""
    root = f"{tmp}/colored_text.dgn"
    data = "Bob 8".encode("cp1252")
    body = struct.pack("<IHH4d", make_v8.TEXT_TRUETYPE, 2, len(data), make_v8.TEXT_CHAR_WIDTH / 0.006,
                       make_v8.TEXT_CHAR_HEIGHT / 0.006, 0.0, 0.0)
    body += struct.pack("<d2d", 0.0, 0.0, 0.0) + struct.pack("<H", 0) + data
    if len(body) % 2:
        body += b"\0"
    disp = make_v8.display_record(color=5, rng=(-1000000, -1500000, 0, 6000000, 4000000, 0))
    text = make_v8.element_record(17, 0x1000, 64, COLORED, display=disp, body=body)
    make_v8.load_folder(root, graphic=[text])
    fonts = [make_v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             make_v8.font_record(0x31, make_v8.TEXT_TRUETYPE, "DejaVu Sans")]
    make_v8.write(f"{root}/Dgn^Nm/$1", make_v8.records_chunk(1, [make_v8.design_file_header_record()] + fonts))
    make_v8.pack_folder(root, f"{out}/colored_text.dgn")


class Explode(unittest.TestCase):
    def test_glyph_shapes_are_filled_in_the_text_colour(self):
        listed = parts("colored_text.dgn", COLORED)
        shapes = []
        for cls, fields, children in listed:
            self.assertIn(cls, ("OdDgShape2d", "OdDgCellHeader2d"))
            self.assertEqual(fields["color"], "5")
            shapes += children if children else [(cls, fields, [])]
            if children:
                self.assertEqual(fields["fill"], ",".join(["5"] * len(children)))
        self.assertTrue(shapes)
        for _, f, _ in shapes:
            self.assertEqual((f["color"], f["fill"]), ("5", "5"))
        expected = glyph_contours("Bob 8")
        if expected is not None:
            self.assertEqual(len(listed), len(expected))


    def test_a_truetype_text_lists_its_glyph_shapes(self):
        handle = next(h for h, t in GEN_TEXTS.items() if t[3] == "Underlined DejaVu")
        listed = parts("text_drawing.dgn", handle)
        glyphs = [p for p in listed if p[0] in ("OdDgShape2d", "OdDgCellHeader2d")]
        # The underline and the overline are lines of their own.
        self.assertTrue(any(p[0] in ("OdDgLine2d", "OdDgLineString2d") for p in listed), listed)
        for cls, fields, children in glyphs:
            shapes = children if cls == "OdDgCellHeader2d" else [(cls, fields, [])]
            for _, f, _ in shapes:
                # Every glyph shape is filled in the text's colour and closed.
                self.assertEqual(f.get("fill"), f["color"], f)
                self.assertGreaterEqual(int(f["vertices"]), 4)
            if cls == "OdDgCellHeader2d":
                self.assertEqual(len(children), int(fields["components"]))
                self.assertGreater(len(children), 1)
                # One fill colour per shape on the cell, not one in all.
                self.assertEqual(fields["fill"].split(","), [f["fill"] for _, f, _ in children])
                self.assertEqual(children[0][1]["hole"], "0")
        expected = glyph_contours("Underlined DejaVu")
        if expected is None:
            self.skipTest("fontTools or DejaVu Sans missing: the glyphs are not counted")
        self.assertEqual(len(glyphs), len(expected))
        for (cls, fields, children), (ch, contours, holes) in zip(glyphs, expected):
            with self.subTest(ch=ch):
                if contours == 1:
                    self.assertEqual(cls, "OdDgShape2d")
                    self.assertEqual(fields["hole"], "0")
                else:
                    self.assertEqual(cls, "OdDgCellHeader2d")
                    self.assertEqual(len(children), contours)
                    self.assertEqual(sum(f["hole"] == "1" for _, f, _ in children), holes)

    def test_a_stroked_resource_font_text_lists_lines(self):
        # Font 3 has no library beside the design: the built-in stroked font stands for it.
        handle = next(h for h, t in GEN_TEXTS.items() if t[3] == "RESOURCE FONT")
        listed = parts("text_drawing.dgn", handle)
        self.assertTrue(listed)
        for cls, fields, _ in listed:
            self.assertIn(cls, ("OdDgLine2d", "OdDgLineString2d"))
            self.assertNotIn("fill", fields)

    def test_a_text_node_explodes_into_its_texts(self):
        node = NODES[0]
        listed = parts("text_nodes.dgn", node[0])
        texts = [f["text"].strip('"') for cls, f, _ in listed if cls.startswith("OdDgText")]
        self.assertEqual(texts, [t for t, _, _ in node[6]])

    def test_errors(self):
        design = os.path.join(FIXTURES, "text_drawing.dgn")
        cases = [
            # (arguments, exit code, what stderr says)
            ([design, "0xFFFFF"], 2, "no element with handle 0xfffff"),
            ([design, "zz"], 1, "is no element handle"),
            ([design, "-1"], 1, "is no element handle"),
            ([design], 1, "usage: dgn-inspect explode"),
            ([os.path.join(FIXTURES, "missing.dgn"), "0xA01"], 2, "missing.dgn"),
            # The font table is no graphic element: it does not explode.
            ([design, "0x30"], 3, "does not explode"),
        ]
        for args, code, told in cases:
            with self.subTest(args=args[1:]):
                r = run("explode", *args)
                self.assertEqual(r.returncode, code, r.stderr.decode())
                self.assertIn(told, r.stderr.decode())
        r = run("explode", design, "0x30")
        self.assertEqual(r.stdout.decode(), "error=153\n")


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    import make_v8  # noqa: E402
    GEN_TEXTS = {t[0]: t for t in make_v8.drawn_texts()}
    NODES = make_v8.TEXT_NODES
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        make_v8.make_text_drawing(tmp, tempfile.mkdtemp(dir=tmp))
        make_v8.make_text_nodes(tmp, tempfile.mkdtemp(dir=tmp))
        make_colored_text(tmp, tempfile.mkdtemp(dir=tmp))
        del sys.argv[1:]
        unittest.main()
