#!/usr/bin/python3
"""V7 saved views, custom line styles and linkages through dgn-inspect as a program.

- `dgn-inspect views` on the camera design of v7_views_gen.py: each view's camera (position, focal
  length, lens angle) or box, its flags, the layout's window rectangle and the level mask, against
  the generator's own tables.
- View 0 drives the export road's page: corner.dgn's view 0 windows the lower left corner of its
  drawing; `dgn-inspect export` draws the A4 page of the default page set-up (margins 20 mm top
  and bottom, 7.5 mm left and right) with the window fitted and centred in the printable area.
  Inside the window's pixels our ink and `gdal_rasterize -te` of that window agree within 2 px
  both ways, and nothing of the drawing outside the window's columns is inked.
- linkages.dgn: the fill colours our SVG page fills shapes with equal the BRUSH colours of
  `ogrinfo -al`, shape by shape.
With DGN_LOOK_DIR set, the pages are kept there for a person to look at.

usage: views_tool_test.py DGN-INSPECT V7_VIEWS_GEN_PY
"""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
REACH = 2
UOR = 1e-4
ORIGIN = (-5000.0, 3000.0)  # the generator's global origin in UORs (make_v7.py)


# The program runner, the copies for a person to look at and the reach test are the V7 graphics
# pictures' own.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graphics_tool_test import far_from, keep, run  # noqa: E402


def pnm_ink(path, tmp, name):
    """The picture's size and its pixels that differ from the most common colour (pngtopnm)."""
    out = os.path.join(tmp, name + ".ppm")
    with open(out, "wb") as f:
        r = subprocess.run(["pngtopnm", path], stdout=f, stderr=subprocess.PIPE)
    assert r.returncode == 0, r.stderr
    return ppm_ink(out)


def ppm_ink(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    kind, w, h = fields[0], int(fields[1]), int(fields[2])
    depth = 3 if kind == b"P6" else 1
    pixels = fields[4][-depth * w * h:]
    px = [pixels[i:i + depth] for i in range(0, len(pixels), depth)]
    sample = px[::97]
    background = max(set(sample), key=sample.count)
    return w, h, set((i % w, i // w) for i, p in enumerate(px) if p != background)


class Views(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp_dir = tempfile.TemporaryDirectory()
        cls.tmp = cls.tmp_dir.name
        cls.gen = os.path.join(cls.tmp, "gen")
        r = run(sys.executable, GEN, cls.gen)
        assert r.returncode == 0, r.stderr
        sys.path.insert(0, os.path.dirname(os.path.abspath(GEN)))
        import v7_views_gen
        cls.g = v7_views_gen

    @classmethod
    def tearDownClass(cls):
        cls.tmp_dir.cleanup()

    def test_views_listing_against_the_generator(self):
        g = self.g
        r = run(INSPECT, "views", os.path.join(self.gen, "views.dgn"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], 'view group name="Default view group" model=0 views=8')
        views = [l for l in lines if l.startswith("  view ")]
        masks = [l for l in lines if l.startswith("    mask ")]
        self.assertEqual(len(views), 8)
        for n, line in enumerate(views):
            with self.subTest(view=n):
                rect = (0, 0, 0, 0) if n == g.ABSENT_RECT else g.RECTS[n]
                self.assertIn(" rect=%d,%d,%d,%d " % rect, line)
                flags = int(re.search(r" flags=0x([0-9A-F]+)", line).group(1), 16)
                copied = 0x76F9
                self.assertEqual(flags & copied, g.VIEW_FLAGS[n] & copied)
                self.assertEqual(flags & 0x1C0000, 0x1C0000)
                tcb = g.CAMERAS.get(n, (0, 0, 0, (0, 0, 0)))
                self.assertEqual((flags >> 16) & 1, (tcb[0] >> 16) & 1)
                if tcb[0] & (1 << 22):
                    _, lens, focal, pos = tcb
                    # The clip of the view's depth as seen from the camera (identity rotations here):
                    # the window's half diagonal off the axis by the secant of the focal length.
                    origin, delta, _ = g.VIEWS[n]
                    v = [o - p for o, p in zip(origin, pos)]
                    k = math.sqrt((math.hypot(delta[0], delta[1]) / 2 / focal) ** 2 + 1)
                    back = -v[2] if -v[2] > 0 else -(v[2] / k)
                    front = -v[2] - delta[2] if delta[2] > 0 else delta[2] / k
                    want = " camera=(%g,%g,%g) focal=%g lens=%g clip=%g,%g" % (
                        pos[0] * UOR, pos[1] * UOR, pos[2] * UOR, focal * UOR, lens if abs(lens) > 1e-10 else 0,
                        front * UOR, back * UOR)
                    self.assertTrue(line.endswith(want), line)
                else:
                    self.assertIn(" box=", line)
                hidden = [str(k) for k in range(1, 64) if not (g.VIEW_MASKS[n] >> (k - 1)) & 1]
                self.assertTrue(masks[n].endswith("hidden=" + (",".join(hidden) or "none")), masks[n])

    def test_view_0_windows_the_export_page(self):
        design = os.path.join(self.gen, "corner.dgn")
        png = os.path.join(self.tmp, "corner.png")
        r = run(INSPECT, "export", design, png)
        self.assertEqual(r.returncode, 0, r.stderr)
        keep(png, "v7_view0_corner_export.png")
        w, h, ours = pnm_ink(png, self.tmp, "corner")
        # The window in GDAL's coordinates (UORs less the global origin, in master units).
        (x0, y0, _), (dx, dy, _), _ = self.g.CORNER
        gx0, gy0 = (x0 - ORIGIN[0]) * UOR, (y0 - ORIGIN[1]) * UOR
        gw, gh = dx * UOR, dy * UOR
        # The printable area of the page set-up (A4 inside its margins, whole points) as the SVG
        # page clips to it, at the picture's scale; the window is fitted and centred in it.
        svg = os.path.join(self.tmp, "corner.svg")
        self.assertEqual(run(INSPECT, "export", design, svg).returncode, 0)
        with open(svg) as f:
            page = f.read()
        width = float(re.search(r'viewBox="0 0 ([0-9.]+) ', page).group(1))
        clip = [float(v) for v in re.findall(r'<path clip-rule="evenodd" d="M([0-9.]+) ([0-9.]+) L([0-9.]+)', page)[1]]
        k = w / width
        left, top, right = clip[0] * k, clip[1] * k, clip[2] * k
        bottom = h - top
        scale = min((right - left) / gw, (bottom - top) / gh)
        cx, cy = (left + right) / 2, (top + bottom) / 2
        px0, px1 = int(round(cx - gw / 2 * scale)), int(round(cx + gw / 2 * scale))
        py0, py1 = int(round(cy - gh / 2 * scale)), int(round(cy + gh / 2 * scale))
        # The world rectangle of exactly those pixels.
        wx0, wx1 = gx0 + gw / 2 + (px0 - cx) / scale, gx0 + gw / 2 + (px1 - cx) / scale
        wy1, wy0 = gy0 + gh / 2 - (py0 - cy) / scale, gy0 + gh / 2 - (py1 - cy) / scale
        lines = os.path.join(self.tmp, "corner.gpkg")
        r = run("ogr2ogr", "-overwrite", "-f", "GPKG", "-nlt", "MULTILINESTRING", "-nln", "lines", lines, design)
        self.assertEqual(r.returncode, 0, r.stderr)
        burned = os.path.join(self.tmp, "corner.tif")
        r = run("gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-init", "0", "-te", repr(wx0), repr(wy0),
                repr(wx1), repr(wy1), "-ts", str(px1 - px0), str(py1 - py0), "-l", "lines", lines, burned)
        self.assertEqual(r.returncode, 0, r.stderr)
        pgm = os.path.join(self.tmp, "corner.pgm")
        self.assertEqual(run("gdal_translate", "-q", "-of", "PNM", burned, pgm).returncode, 0)
        _, _, theirs_local = ppm_ink(pgm)
        theirs = set((x + px0, y + py0) for x, y in theirs_local)
        inside = set(p for p in ours if px0 + REACH <= p[0] < px1 - REACH and py0 + REACH <= p[1] < py1 - REACH)
        theirs_inside = set(p for p in theirs if px0 + REACH <= p[0] < px1 - REACH and py0 + REACH <= p[1] < py1 - REACH)
        self.assertGreater(len(theirs_inside), 1000)
        missed, extra = far_from(theirs_inside, ours), far_from(inside, theirs)
        print("view 0 window: %d of our ink pixels and %d of GDAL's inside (%d,%d)-(%d,%d); %d missed, %d extra"
              % (len(inside), len(theirs_inside), px0, py0, px1, py1, len(missed), len(extra)))
        self.assertEqual(missed, [], "GDAL's pixels far from our ink, e.g. %s" % missed[:5])
        self.assertEqual(extra, [], "our ink far from GDAL's, e.g. %s" % extra[:5])
        # Columns right of the window hold drawing (x up to 60000 UORs) that the page leaves out.
        self.assertEqual([p for p in ours if p[0] >= px1 + REACH + 1], [])

    def test_fill_colours_are_gdals_brush_colours(self):
        design = os.path.join(self.gen, "linkages.dgn")
        info = run("ogrinfo", "-al", design)
        self.assertEqual(info.returncode, 0, info.stderr)
        brushes = [m.group(1).lower() for m in re.finditer(r"Style = (?:BRUSH\(fc:(#[0-9a-fA-F]{6})|PEN)", info.stdout)
                   if m.group(1)]
        self.assertEqual(len(brushes), 3)
        svg = os.path.join(self.tmp, "linkages.svg")
        r = run(INSPECT, "draw", "--svg", svg, design)
        self.assertEqual(r.returncode, 0, r.stderr)
        keep(svg, "v7_linkages_fills.svg")
        png = os.path.join(self.tmp, "linkages.png")
        self.assertEqual(run(INSPECT, "draw", "--png", png, design).returncode, 0)
        keep(png, "v7_linkages_fills.png")
        with open(svg) as f:
            fills = [c.lower() for c in re.findall(r'fill="(#[0-9a-fA-F]{6})"', f.read())]
        # The first fill is the page's background.
        self.assertEqual(fills[1:], brushes)

    def test_camera_design_draws(self):
        for kind in ("png", "svg"):
            with self.subTest(kind):
                out = os.path.join(self.tmp, "views." + kind)
                r = run(INSPECT, "draw", "--" + kind, out, os.path.join(self.gen, "views.dgn"))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                keep(out, "v7_camera_views." + kind)

    def test_hostile_views_load(self):
        r = run(INSPECT, "views", os.path.join(self.gen, "hostile_views.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len([l for l in r.stdout.splitlines() if l.startswith("  view ")]), 8)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
