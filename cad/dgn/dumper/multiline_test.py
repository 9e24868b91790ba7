#!/usr/bin/python3
"""dgn-inspect on the generated multiline designs, as a user runs it.

  multiline_test.py DGN_INSPECT GENERATOR_DIR

`records` shows each multiline's points, profiles and breaks as numpy reads them from the record
bytes (taken out of the compound file with olefile and zlib), and every multiline and multiline
style record is written back the same. The walls draw to SVG, PNG and PDF (xmllint, ImageMagick
and pdfinfo read them): in the PNG the door broken out of the outer wall leaves a gap, the wall
beside it shows its colour and the filled wall its fill. Every wall explodes into lines, line
strings and arcs. The hostile design lists, draws and explodes without a crash. With DGN_LOOK_DIR
set the pictures are kept there.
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
UORS = 10000.0


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


def fixture(name):
    return os.path.join(FIXTURES, name)


def numpy_multilines(name):
    """{offset: (handle, points, offsets, breaks)} of the multiline records of the graphic chunk."""
    with olefile.OleFileIO(fixture(name)) as ole:
        stored = ole.openstream(GRAPHIC).read()
    data = stored[:16] + zlib.decompress(stored[16:])
    count = int(np.frombuffer(data, "<u4", 1, 0)[0])
    out, offset = {}, 16
    for _ in range(count):
        words = int(np.frombuffer(data, "<u4", 1, offset + 8)[0])
        rec = data[offset:offset + 4 + 2 * words]
        if int(np.frombuffer(rec, "<u2", 1, 4)[0]) & 0x7F == 36:
            body = 36 + 72
            n = int(np.frombuffer(rec, "<u2", 1, body + 20)[0])
            m = int(rec[body + 23])
            at = body + 152
            offsets = [float(np.frombuffer(rec, "<f8", 1, at + 32 * k)[0]) for k in range(m)]
            at += 32 * m
            pts = [tuple(float(v) for v in np.frombuffer(rec, "<f8", 3, at + 40 * i)) for i in range(n)]
            counts = [int(np.frombuffer(rec, "<u2", 1, at + 40 * i + 30)[0]) for i in range(n)]
            at += 40 * n
            breaks = []
            for c in counts:
                mine = []
                for _ in range(c):
                    mask, flags = np.frombuffer(rec, "<u4", 2, at)
                    off, length = np.frombuffer(rec, "<f8", 2, at + 8)
                    mine.append((int(mask), int(flags), float(off), float(length)))
                    at += 32
                breaks.append(mine)
            handle = int(np.frombuffer(rec, "<u8", 1, 20)[0])
            out[offset] = (handle, pts, offsets, breaks)
        offset += len(rec)
    return out


def printed(output):
    """{offset: (points, offsets, breaks)} as `records` prints them, and the rewrite verdicts."""
    found, verdicts, current, graphic = {}, {}, None, False
    for line in output.splitlines():
        if not line.startswith(" "):
            graphic = line.startswith(GRAPHIC)
            continue
        m = re.match(r"\s*record \d+ offset=(\d+)", line)
        if m:
            current = int(m.group(1))
            continue
        s = line.strip()
        if s.startswith("rewrite "):
            verdicts[(graphic, current)] = s
        if not graphic:
            continue
        if s.startswith("multiline "):
            found[current] = ([], [], [])
        elif s.startswith("profile "):
            found[current][1].append(float(re.search(r"offset=(\S+)", s).group(1)))
        elif s.startswith("point "):
            xyz = re.search(r"\(([^)]*)\)", s).group(1)
            found[current][0].append(tuple(float(v) for v in xyz.split(",")))
            found[current][2].append([])
        elif s.startswith("break "):
            f = dict(re.findall(r"(\w+)=(\S+)", s))
            found[current][2][-1].append((int(f["mask"], 16), int(f["flags"], 16), float(f["offset"]),
                                          float(f["length"])))
    return found, verdicts


def pixels(path):
    ppm = run("convert", path, "-depth", "8", "ppm:-").stdout
    magic, width, height, top, body = ppm.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    return np.frombuffer(body, np.uint8, int(width) * int(height) * 3).reshape(int(height), int(width), 3)


RED, YELLOW, BACKGROUND = (255, 0, 0), (255, 255, 0), (1, 2, 3)


class Records(unittest.TestCase):
    def test_decoded_as_numpy_reads_them_and_rewritten_the_same(self):
        for design in ("multiline_walls.dgn", "multiline_hostile.dgn"):
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            found, verdicts = printed(text)
            if design == "multiline_walls.dgn":
                expected = numpy_multilines(design)
                self.assertEqual(len(expected), 4)
                for offset, (_, pts, offsets, breaks) in expected.items():
                    self.assertEqual(found[offset], (pts, offsets, breaks), offset)
                # Every multiline and style record (and everything else) writes back the same.
                self.assertEqual(set(verdicts.values()), {"rewrite same"}, text)
                self.assertEqual(text.count("class=OdDgMultilineStyleTableRecord"), 2)
                self.assertIn('multiline-style name="Wall 300" profiles=3 style-word=1', text)
            else:
                self.assertEqual(len(found), 7, text)


class AsAUserDrawsThem(unittest.TestCase):
    def test_draw_pictures_and_explode(self):
        look = os.environ.get("DGN_LOOK_DIR")
        design = fixture("multiline_walls.dgn")
        out = {fmt: fixture("walls." + fmt) for fmt in ("svg", "png", "pdf")}
        for fmt, path in out.items():
            r = run(INSPECT, "draw", "--" + fmt, path, design)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(run("xmllint", "--noout", out["svg"]).returncode, 0)
        self.assertEqual(run("pdfinfo", out["pdf"]).returncode, 0)
        if look:
            os.makedirs(look, exist_ok=True)
            for path in out.values():
                subprocess.run(["cp", path, os.path.join(look, "multiline_" + os.path.basename(path))], check=True)
        self.check_picture(pixels(out["png"]), design)
        for handle, *_ in numpy_multilines("multiline_walls.dgn").values():
            r = run(INSPECT, "explode", design, "0x%X" % handle)
            self.assertEqual(r.returncode, 0, r.stderr)
            parts = re.findall(r"^  (\S+) type=", r.stdout.decode(), re.M)
            self.assertTrue(parts, handle)
            self.assertLessEqual(set(parts), {"OdDgLine2d", "OdDgLineString2d", "OdDgArc2d"}, handle)

    def check_picture(self, image, design):
        # The drawing's box (the union of the multilines' extents) onto the inked box of the page.
        text = run(INSPECT, "records", design).stdout.decode()
        boxes = [[float(v) / UORS for v in e.split(",")] for e in re.findall(r"class=OdDgMultiline extents=(\S+)", text)]
        x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
        x1, y1 = max(b[3] for b in boxes), max(b[4] for b in boxes)
        inner = image[2:-2, 2:-2].astype(int)
        inked = np.argwhere(np.abs(inner - BACKGROUND).max(axis=2) > 8) + 2
        (top, left), (bottom, right) = inked.min(axis=0), inked.max(axis=0)

        def near(x, y, colour, around=3):
            col = left + (x - x0) / (x1 - x0) * (right - left)
            row = bottom - (y - y0) / (y1 - y0) * (bottom - top)
            r, c = int(round(row)), int(round(col))
            block = image[r - around:r + around + 1, c - around:c + around + 1].reshape(-1, 3).astype(int)
            return bool((np.abs(block - colour).max(axis=1) <= 24).any())

        # The outer wall's red outside line runs along y = 0, but not through the door at x 2 to 3.
        self.assertTrue(near(6.0, 0.0, RED))
        self.assertFalse(near(2.5, 0.0, RED, 2))
        # The window on the far wall hides the red line only (x 8 down to 5 at y 8).
        self.assertFalse(near(6.5, 8.0, RED, 2))
        # The inner wall is filled yellow between its profiles.
        self.assertTrue(near(6.0, 2.5, YELLOW, 1))


class Hostile(unittest.TestCase):
    def test_lists_draws_and_explodes(self):
        design = fixture("multiline_hostile.dgn")
        r = run(INSPECT, "draw", "--png", fixture("hostile.png"), design)
        self.assertEqual(r.returncode, 0, r.stderr)
        for handle in range(0x300, 0x307):
            r = run(INSPECT, "explode", design, "0x%X" % handle)
            # 3: the element draws nothing to explode into (153), said on stderr.
            self.assertIn(r.returncode, (0, 3), (handle, r.stderr))
            self.assertNotIn(b"Sanitizer", r.stderr)


def main():
    global INSPECT, GEN, FIXTURES
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "multiline_gen.py"), tmp], check=True)
        unittest.main(argv=sys.argv[:1])


if __name__ == "__main__":
    main()
