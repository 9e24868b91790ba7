#!/usr/bin/python3
"""dgn-inspect records on the generated mesh designs against numpy's decoding of the same records.

  mesh_records_test.py DGN_INSPECT GENERATOR_DIR

Every matrix header's fields and every data element's counts, flags and values that the tool
prints must be numpy's reading of the record bytes (taken out of the compound file with olefile
and zlib); every record of the six kinds, split data sets included, must be written back the same;
the hostile design must list without a crash. The six kinds draw to SVG, PNG and PDF (xmllint,
ImageMagick and pdfinfo read them) and every mesh but the point cloud explodes into shapes; with
DGN_LOOK_DIR set the pictures are kept there. In the PNG, poppler's rendering of the PDF and
rsvg-convert's of the SVG every face shows its colour where the generator put it, and a hidden
edge shows no line.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
import olefile

INSPECT = None
GEN = None
FIXTURES = None
DEADLINE = 120
GRAPHIC = "Dgn-Md/#000000/Dgn^G/$1"


def inspect(name, *more):
    r = subprocess.run([INSPECT, "records", os.path.join(FIXTURES, name)] + list(more), capture_output=True,
                       text=True, timeout=DEADLINE)
    return r


def numpy_records(name):
    """{offset: (type, fields)} of every record of the graphic chunk, decoded with numpy."""
    with olefile.OleFileIO(os.path.join(FIXTURES, name)) as ole:
        stored = ole.openstream(GRAPHIC).read()
    data = stored[:16] + zlib.decompress(stored[16:])
    count = int(np.frombuffer(data, "<u4", 1, 0)[0])
    out, offset = {}, 16
    for _ in range(count):
        words = int(np.frombuffer(data, "<u4", 1, offset + 8)[0])
        size = 4 + 2 * words
        rec = data[offset:offset + size]
        rtype = int(np.frombuffer(rec, "<u2", 1, 4)[0]) & 0x7F
        if rtype == 101:
            fields = np.frombuffer(rec, "<i4", 5, 36 + 4 + 72)
            out[offset] = (rtype, tuple(int(v) for v in fields))
        elif rtype in (102, 103):
            n, used, flags, _ = np.frombuffer(rec, "<u4", 4, 36 + 72)
            size_of = 4 if rtype == 102 else 8
            held = min(int(n), (len(rec) - 36 - 88) // size_of)
            values = np.frombuffer(rec, "<i4" if rtype == 102 else "<f8", held, 36 + 88)
            out[offset] = (rtype, (int(n), int(np.int32(used)), int(flags), values))
        elif rtype == 105:
            out[offset] = (rtype, int(np.frombuffer(rec, "<i4", 1, 36 + 72 + 4)[0]),
                           int(np.frombuffer(rec, "<u8", 1, 20)[0]))
        offset += size
    return out


def printed(output):
    """{offset: decoded line} of the records under the graphic chunk, and their rewrite verdicts."""
    lines, verdicts, current, in_graphic = {}, {}, None, False
    for line in output.splitlines():
        if not line.startswith(" "):
            in_graphic = line.startswith(GRAPHIC)
            continue
        if not in_graphic:
            continue
        m = re.match(r"\s*record \d+ offset=(\d+)", line)
        if m:
            current = int(m.group(1))
            continue
        s = line.strip()
        if s.startswith(("matrix ", "data ", "mesh ")):
            lines[current] = s
        elif s.startswith("rewrite "):
            verdicts[current] = s
    return lines, verdicts


def parse_values(text, is_double):
    if not text:
        return np.array([], dtype=np.float64 if is_double else np.int32)
    return np.array([float(v) if is_double else int(v) for v in text.split(",")],
                    dtype=np.float64 if is_double else np.int32)


class MeshRecords(unittest.TestCase):
    def check_design(self, name):
        r = inspect(name, "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines, verdicts = printed(r.stdout)
        oracle = numpy_records(name)
        self.assertTrue(oracle)
        for offset, (rtype, fields, *_) in oracle.items():
            line = lines.get(offset)
            self.assertIsNotNone(line, "record at %d shows no decoding" % offset)
            if rtype == 105:
                self.assertEqual(line, "mesh kind=%d" % fields)
            elif rtype == 101:
                self.assertEqual(line, "matrix per-entry=%d per-row=%d tag=%d marker=%d indexed-by=%d" % fields)
            else:
                n, used, flags, values = fields
                m = re.fullmatch(r"data count=(\d+) in-use=(-?\d+) flags=0x([0-9A-F]+) values=(.*)", line)
                self.assertIsNotNone(m, line[:200])
                self.assertEqual((int(m.group(1)), int(m.group(2)), int(m.group(3), 16)), (n, used, flags))
                ours = parse_values(m.group(4), rtype == 103)
                np.testing.assert_array_equal(ours, values, err_msg="record at %d" % offset)
        return oracle, verdicts

    def test_kinds_and_splits_decode_and_rewrite_the_same(self):
        for name in ("mesh_kinds.dgn", "mesh_splits.dgn"):
            with self.subTest(name):
                oracle, verdicts = self.check_design(name)
                self.assertEqual(set(verdicts.values()), {"rewrite same"})
                self.assertTrue(set(oracle) <= set(verdicts))

    def test_sets_split_at_component_capacities(self):
        oracle = numpy_records("mesh_splits.dgn")
        splits, current = [], None
        for offset in sorted(oracle):
            rtype, fields = oracle[offset][:2]
            if rtype == 101:
                current = []
                splits.append(current)
            elif rtype in (102, 103):
                current.append(fields[0])
        for expected in ([16257, 16257, 3], [16257], [32518, 7482], [16258, 16258, 2], [32518], [16257, 6]):
            self.assertIn(expected, splits)

    def test_hostile_design_lists(self):
        r = inspect("mesh_hostile.dgn", "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines, verdicts = printed(r.stdout)
        oracle = numpy_records("mesh_hostile.dgn")
        # The count of 2^32 - 1 is refused before anything is sized: a proxy keeps the record whole.
        claimed = [o for o, (t, f, *_) in oracle.items() if t == 103 and f[0] == 0xFFFFFFFF]
        self.assertEqual(len(claimed), 1)
        self.assertNotIn(claimed[0], lines)
        self.assertEqual(verdicts[claimed[0]], "rewrite same")
        for offset, (rtype, fields, *_) in oracle.items():
            if offset in claimed:
                continue
            if rtype == 103:
                # A NaN reads as 0 and goes back in its stored bytes while nothing changed it.
                self.assertEqual(verdicts.get(offset), "rewrite same", offset)


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


class AsAUserDrawsThem(unittest.TestCase):
    """The six kinds drawn to SVG, PNG and PDF and each mesh exploded, as a user runs the tool; with
    DGN_LOOK_DIR set the pictures are kept there."""

    def test_draw_and_explode(self):
        look = os.environ.get("DGN_LOOK_DIR")
        design = os.path.join(FIXTURES, "mesh_kinds.dgn")
        out = {fmt: os.path.join(FIXTURES, "meshes." + fmt) for fmt in ("svg", "png", "pdf")}
        for fmt, path in out.items():
            r = run(INSPECT, "draw", "--" + fmt, path, design)
            self.assertEqual(r.returncode, 0, r.stderr)
            # The point cloud keeps its points but draws none: said once.
            self.assertEqual(r.stderr, b"dgn-inspect: warning: not drawn: 1 point cloud\n")
        self.assertEqual(run("xmllint", "--noout", out["svg"]).returncode, 0)
        self.assertEqual(run("pdfinfo", out["pdf"]).returncode, 0)
        colours = int(run("identify", "-format", "%k", out["png"]).stdout)
        self.assertGreater(colours, 1)
        if look:
            os.makedirs(look, exist_ok=True)
            for path in out.values():
                subprocess.run(["cp", path, look], check=True)
        meshes = [(f[0], f[1]) for t, *f in numpy_records("mesh_kinds.dgn").values() if t == 105]
        self.assertEqual(sorted(k for k, _ in meshes), [1, 1, 2, 3, 4, 5, 6])
        for kind, handle in meshes:
            r = run(INSPECT, "explode", design, "0x%X" % handle)
            if kind == 2:
                # A point cloud has nothing to explode into.
                self.assertIn(b"153", r.stdout + r.stderr)
            else:
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"type=6", r.stdout, kind)


def pixels(path):
    """The picture's RGB pixels as a numpy array (rows top first), read by ImageMagick."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, timeout=DEADLINE,
                         check=True).stdout
    magic, width, height, top, body = ppm.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    return np.frombuffer(body, np.uint8, int(width) * int(height) * 3).reshape(int(height), int(width), 3)


# Where the generator put the faces of mesh_kinds.dgn (master units, 10000 to a coordinate of the
# records), with the colour each must show: the design's colour table gives index 1 red, 2 green,
# 3 blue, 4 yellow, 5 magenta, 6 cyan.
RED, GREEN, BLUE, YELLOW, MAGENTA, CYAN = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255), \
    (0, 255, 255)
BACKGROUND = (1, 2, 3)
EXTENTS = ((0.0, 0.0), (7.0, 7.5))
FACES = [
    # face loops through the colour table (entries 3, 2, 1, 4); the top right square is two faces
    ("loops bottom left", (0.5, 0.5), BLUE), ("loops bottom right", (1.5, 0.5), GREEN),
    ("loops top left", (0.5, 1.5), RED), ("loops upper triangle", (1.25, 1.75), YELLOW),
    ("loops lower triangle", (1.75, 1.25), YELLOW),
    # face loops of double colours: orange, one past 1 clamped (1, 0.2, 0), no colour (the element's)
    ("double orange", (5.33, 0.67), (255, 127, 0)), ("double clamped", (4.67, 1.33), (255, 51, 0)),
    ("double none", (6.33, 1.0), MAGENTA),
    ("triangle 1", (0.5, 4.33), RED), ("triangle 2", (1.5, 4.33), RED),
    ("quad 1", (3.5, 4.5), GREEN), ("quad 2", (4.9, 4.5), GREEN),
    ("triangle grid", (0.25, 6.25), YELLOW), ("triangle grid far cell", (1.3, 6.8), YELLOW),
    ("quad grid", (3.25, 6.25), CYAN), ("quad grid far cell", (4.75, 7.25), CYAN),
    # the point cloud (y = 3) and the space between the meshes draw nothing
    ("point cloud", (0.55, 3.0), BACKGROUND), ("between", (2.5, 2.5), BACKGROUND),
]
# Edges of the first face-loops mesh, drawn in its colour (blue) where visible: its hidden edge
# between the bottom right quad and the upper right triangle, and the visible diagonal between
# the two triangles.
HIDDEN_EDGE, VISIBLE_EDGE = (1.5, 1.0), (1.5, 1.5)


class AsAPersonSeesThem(unittest.TestCase):
    """The six kinds drawn by dgn-inspect to PNG (read by ImageMagick), PDF (rendered by poppler's
    pdftoppm) and SVG (rendered by rsvg-convert): each face shows its colour where the generator
    put it, the faces of one colour between a hidden edge show no line, a visible edge shows."""

    def test_faces_show_their_colours(self):
        design = os.path.join(FIXTURES, "mesh_kinds.dgn")
        made = {}
        for fmt in ("png", "pdf", "svg"):
            out = os.path.join(FIXTURES, "look." + fmt)
            r = run(INSPECT, "draw", "--" + fmt, out, design)
            self.assertEqual(r.returncode, 0, r.stderr)
            made[fmt] = out
        raster = os.path.join(FIXTURES, "look-pdf")
        self.assertEqual(run("pdftoppm", "-png", "-r", "96", "-singlefile", made["pdf"], raster).returncode, 0)
        svg_png = os.path.join(FIXTURES, "look-svg.png")
        self.assertEqual(run("rsvg-convert", made["svg"], "-o", svg_png).returncode, 0)
        for name, path in (("PNG", made["png"]), ("PDF", raster + ".png"), ("SVG", svg_png)):
            with self.subTest(name):
                self.check_picture(pixels(path))

    def check_picture(self, image):
        # The drawing's place on the page: the box of everything not background, onto which the
        # generator's extents map (y up). The page's last partly covered pixels are left out.
        frame = 2
        inner = image[frame:-frame, frame:-frame].astype(int)
        inked = np.argwhere(np.abs(inner - BACKGROUND).max(axis=2) > 8) + frame
        self.assertGreater(len(inked), 0)
        (top, left), (bottom, right) = inked.min(axis=0), inked.max(axis=0)
        (x0, y0), (x1, y1) = EXTENTS

        def at(x, y, around=0):
            col = left + (x - x0) / (x1 - x0) * (right - left)
            row = bottom - (y - y0) / (y1 - y0) * (bottom - top)
            r, c = int(round(row)), int(round(col))
            return image[r - around:r + around + 1, c - around:c + around + 1].reshape(-1, 3).astype(int)

        for name, (x, y), colour in FACES:
            # Every pixel around the face's inner point is its colour.
            got = at(x, y, 2)
            self.assertLessEqual(int(np.abs(got - colour).max()), 8, (name, got.tolist()))
        # No blue line where the edge is hidden: green and yellow meet there. The visible one
        # shows (thin in the SVG, whose lines are at least a quarter point).
        self.assertLess(int(at(*HIDDEN_EDGE, 2)[:, 2].max()), 32)
        self.assertGreater(int(at(*VISIBLE_EDGE, 2)[:, 2].max()), 64)


def main():
    global INSPECT, GEN, FIXTURES
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "mesh_gen.py"), tmp], check=True)
        unittest.main(argv=sys.argv[:1])


if __name__ == "__main__":
    main()
