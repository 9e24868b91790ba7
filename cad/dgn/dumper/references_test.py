#!/usr/bin/python3
"""dgn-inspect references and draw on the generated reference designs, as a user runs them.

  references_test.py DGN_INSPECT GENERATOR_DIR [CADRENDER]

The host lists its attachments with what they resolved to ("PLAN.DGN" finds plan.dgn), its level
mask, override and order; the clip area is shapely's area of the generator's clip points. The host
draws with its plan placed, clipped, masked and overridden: the PNG shows the background outside
the clip, in the mask and where the hidden level's lines run, and the plan and the detail inside.
Cycles, a self-attachment and a chain past the depth cap draw each design once, with one warning;
a hundred attachments load at most the cap; hostile attachments leave the page drawn within a
memory bound, refused names warned about once each. Every record rewrites byte for byte.
Through Cadrender's convert over HTTP the host's page shows the plan clipped, masked and
overridden, and the plan attached with the level table its host keeps for it shows that table's
levels. DGN_LOOK_DIR keeps the pictures for a person to look at.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.request

from shapely.geometry import Polygon

from measured import run, view_fields

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import cadrender_service  # noqa: E402

INSPECT = None
GEN = None
DIR = None
CADRENDER = None
UORS = 10000


def inspect(*args, **kw):
    return run(INSPECT, *args, **kw)


def path(name):
    return os.path.join(DIR, "refs", name)


def draws(log, kind):
    return len(re.findall(r"^\s*draw %s " % kind, log, re.M))


def pixels_around(picture, px, py, r):
    """The colours of a picture's pixels (w, h, data as RGB bytes) within r of pixel (px, py)."""
    out = set()
    for j in range(py - r, py + r + 1):
        for i in range(px - r, px + r + 1):
            if 0 <= i < picture.w and 0 <= j < picture.h:
                k = (j * picture.w + i) * 3
                out.add(tuple(picture.data[k:k + 3]))
    return out


class Picture:
    """A PNG's pixels through ImageMagick, addressed in master units through the log's view."""

    def __init__(self, png, log):
        (self.tx, self.ty, _), (self.fw, self.fh), bg = view_fields(log)
        self.background = ((bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF)
        size = run("identify", "-format", "%w %h", png).stdout.decode().split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = run("convert", png, "-depth", "8", "rgb:-").stdout
        assert len(self.data) == self.w * self.h * 3

    def around(self, x, y, r=3):
        """The colours of the pixels within r of the drawing point."""
        px, py = int(((x - self.tx) / self.fw + 0.5) * self.w), int((0.5 - (y - self.ty) / self.fh) * self.h)
        return pixels_around(self, px, py, r)

    def holds(self, x, y):
        """Whether the point lies in the picture, 4 pixels in from its edges."""
        return 4 <= ((x - self.tx) / self.fw + 0.5) * self.w < self.w - 4 and \
            4 <= (0.5 - (y - self.ty) / self.fh) * self.h < self.h - 4

    def blank(self, x, y):
        return self.around(x, y) == {self.background}


class References(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.look = os.environ.get("DGN_LOOK_DIR")
        cls.out = {}
        # A sanitizer build reserves its shadow memory up front, which no address-space limit allows;
        # it bounds memory itself.
        limit = 1 << 30
        if b"Sanitizer" in inspect("classes", limit=limit).stderr:
            limit = None
        for name in ("host", "hostile", "cycle_a", "chain_00", "self", "many", "clipped", "tinted", "twice"):
            log = os.path.join(DIR, name + ".gilog")
            r = inspect("draw", "--log", log, path(name + ".dgn"), limit=limit)
            assert r.returncode == 0, (name, r.stderr)
            with open(log) as f:
                cls.out[name] = (f.read(), r.stderr.decode())
        cls.png = os.path.join(DIR, "host.png")
        r = inspect("draw", "--png", cls.png, path("host.dgn"))
        assert r.returncode == 0, r.stderr
        cls.picture = Picture(cls.png, cls.out["host"][0])
        cls.clipped_png = os.path.join(DIR, "clipped.png")
        cls.tinted_png = os.path.join(DIR, "tinted.png")
        cls.twice_png = os.path.join(DIR, "twice.png")
        for png, name in ((cls.clipped_png, "clipped.dgn"), (cls.tinted_png, "tinted.dgn"),
                          (cls.twice_png, "twice.dgn")):
            r = inspect("draw", "--png", png, path(name))
            assert r.returncode == 0, r.stderr
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)
            shutil.copy(cls.png, os.path.join(cls.look, "references_host.png"))
            shutil.copy(cls.clipped_png, os.path.join(cls.look, "references_clipped.png"))
            shutil.copy(cls.tinted_png, os.path.join(cls.look, "references_tinted.png"))

    def test_listing_of_the_host(self):
        r = inspect("references", path("host.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        plan = os.path.realpath(path("plan.dgn"))
        self.assertEqual(lines[1], 'attachment h=E01 file="PLAN.DGN" full="" model="" logical="plan" resolved=%s' % plan)
        self.assertTrue(lines[2].startswith("  units=7 scale=0.5 effective=0.5 nest=1 displayed=1 master=(10,0,0) "
                                            "reference=(0,0,0) clip=11 clip_area="), lines[2])
        self.assertEqual(lines[3:5], ["  level mask view=0 hides=2", "  override path=E11 display=1"])
        self.assertEqual(lines[5], 'attachment h=E02 file="missing.dgn" full="" model="" logical="gone" '
                                   'resolved=unresolved why="unresolved"')
        self.assertEqual(lines[-1], "order h=E05 references=E01,E02")
        self.assertEqual(r.stderr.decode().count("missing.dgn not found"), 1)

    def test_clip_area_is_shapelys(self):
        import refs_gen
        runs, run_ = [], []
        for x, y in refs_gen.HOST_CLIP + [(refs_gen.SEP, 0)]:
            if x > 1e200:
                runs.append(run_)
                run_ = []
            else:
                run_.append((x / UORS, y / UORS))
        region = Polygon(runs[0])
        for mask in runs[1:]:
            region = region.difference(Polygon(mask))
        listed = inspect("references", path("host.dgn")).stdout.decode()
        area = float(re.search(r"clip_area=([0-9.e+-]+)", listed).group(1))
        self.assertAlmostEqual(area, region.area, places=9)

    def test_host_log_places_clips_and_hides(self):
        log, stderr = self.out["host"]
        # The plan at (10, 0) m, half size, clipped; the detail placed inside it by the override.
        self.assertIn("pushTransform m=(0.5,0,0,10,0,0.5,0,0,0,0,0.5,0,0,0,0,1)", log)
        self.assertIn("pushTransform m=(1,0,0,4,0,1,0,4,0,0,1,0,0,0,0,1)", log)
        self.assertEqual(log.count("pushClip"), 1)
        self.assertEqual(draws(log, "OdDgModel"), 3)
        self.assertIn("draw OdDgShape2d h=C01", log)
        # The plan's "Hidden" level (its record 703) is off while the plan draws.
        self.assertRegex(log, r'layer h=703 name="Hidden" .* off=1 ')
        self.assertRegex(log, r'layer h=702 name="Walls" .* off=0 ')
        self.assertEqual(log.count("pushClip"), log.count("popClip"))
        self.assertEqual(log.count("pushTransform"), log.count("popTransform"))

    def test_png_outside_the_clip_shows_the_background(self):
        p = self.picture
        # Inside the clip: the plan's bar and the detail square, the host's own line.
        self.assertFalse(p.blank(13, 6), "the plan's bar")
        self.assertFalse(p.blank(12, 2.75), "the detail's square")
        self.assertFalse(p.blank(4, 4), "the host's line")
        # Outside the clip (the plan's frame runs there), in the mask, and on the hidden level.
        for x, y, what in [(10, 5, "frame, left of the clip"), (15, 0, "frame, below the clip"),
                           (15, 10, "frame, above the clip"), (15, 5, "the mask"), (18, 8, "the hidden diagonal"), (17, 3, "the hidden diagonal")]:
            with self.subTest(what):
                self.assertTrue(p.blank(x, y), what)

    def test_clip_elements_and_clip_rotations(self):
        """Each attachment of clipped.dgn against shapely's region: its clip element less its masks,
        the element alone when its clip points are ordinary ones, the points turned by the stored
        clip rotation. The listed area is the region's; along the plan's lines the PNG shows the
        line inside the region and the background outside it."""
        import refs_gen
        from shapely import affinity
        from shapely.geometry import LineString, Point
        regions = {}
        for handle, mx, element, points, rotation in refs_gen.CLIPPED:
            runs, run_ = [], []
            for x, y in points + [(refs_gen.SEP, 0)]:
                if x > 1e200:
                    if len(run_) > 2:
                        runs.append(run_)
                    run_ = []
                else:
                    run_.append((x, y))
            masks_only = points[0][0] > 1e200
            if element:
                region = Polygon([(x + mx, y) for x, y in refs_gen.PENTAGON])
                turned = [Polygon(r) for r in runs] if masks_only else []
            else:
                region, turned = None, [Polygon(r) for r in runs]
            if rotation:
                a, b, _, c, d, _ = rotation[:6]
                turned = [affinity.affine_transform(t, [a, b, c, d, 0, 0]) for t in turned]
            turned = [affinity.translate(t, mx, 0) for t in turned]
            if region is None:
                region, turned = turned[0], turned[1:]
            for mask in turned:
                region = region.difference(mask)
            regions[handle] = (mx, region)
        listed = inspect("references", path("clipped.dgn")).stdout.decode()
        for handle, (mx, region) in regions.items():
            with self.subTest("area of h=%X" % handle):
                area = float(re.search(r"attachment h=%X .*\n.*clip_area=([0-9.e+-]+)" % handle, listed).group(1))
                self.assertAlmostEqual(area, region.area, places=9)
        picture = Picture(self.clipped_png, self.out["clipped"][0])
        # The host draws its clip elements: no probe near them.
        drawn_by_host = [Polygon([(x + mx, y) for x, y in refs_gen.PENTAGON]).exterior
                         for _, mx, element, _, _ in refs_gen.CLIPPED if element]
        plan_lines = [((0, 0), (20, 0)), ((20, 0), (20, 20)), ((20, 20), (0, 20)), ((0, 20), (0, 0)),
                      ((0, 0), (20, 20)), ((0, 20), (20, 0)), ((4, 12), (16, 12)), ((4, 14), (16, 14))]
        probes = {True: 0, False: 0}
        for handle, (mx, region) in regions.items():
            for (x0, y0), (x1, y1) in plan_lines:
                line_ = LineString([(x0 + mx, y0), (x1 + mx, y1)])
                for k in range(1, 40):
                    pt = line_.interpolate(k / 40, normalized=True)
                    if region.exterior.distance(pt) < 0.6 or any(e.distance(pt) < 0.6 for e in drawn_by_host):
                        continue
                    if any(i.distance(pt) < 0.6 for i in region.interiors) or not picture.holds(pt.x, pt.y):
                        continue
                    inside = region.contains(pt)
                    probes[inside] += 1
                    with self.subTest("h=%X at (%.2f, %.2f)" % (handle, pt.x, pt.y)):
                        self.assertEqual(not picture.blank(pt.x, pt.y), inside)
        self.assertGreater(min(probes.values()), 20, probes)

    def test_palette_darkened_and_washed_out(self):
        """tinted.dgn's own palette is not the swatch's: each attachment fills the swatch's square
        in the swatch's palette, washed out by w % towards the colour's brightest channel and then
        darkened by d %, the first palette linkage deciding; a percentage of 101 leaves the
        palette as it is."""
        import make_v8
        import refs_gen
        picture = Picture(self.tinted_png, self.out["tinted"][0])

        def shown(index, tints):
            rgb = list(make_v8.color_table_entry(index))
            d, w = tints[0] if tints else (0, 0)
            if not (0 <= d < 101 and 0 <= w < 101):
                return tuple(rgb)
            top = max(rgb)
            rgb = [c + (top - c) * int(w) // 100 for c in rgb]
            return tuple(c * (100 - int(d)) // 100 for c in rgb)

        for handle, mx, tints in refs_gen.TINTED:
            with self.subTest("h=%X" % handle):
                self.assertEqual(picture.around(mx + 10, 10), {shown(refs_gen.SWATCH_FILL, tints)})
        # The two cases worked by hand: half of 0x04,0x0C,0xFB; the brightest channel everywhere.
        self.assertEqual(shown(4, [(50, 0)]), (2, 6, 125))
        self.assertEqual(shown(4, [(0, 100)]), (251, 251, 251))

    def test_one_design_attached_twice_hides_levels_per_attachment(self):
        # The frame on "Walls" is hidden where the first attachment's mask says, and only there;
        # the diagonals on "Hidden" show in both.
        picture = Picture(self.twice_png, self.out["twice"][0])
        for mx, frame in ((0, False), (30, True)):
            for x, y in ((mx + 10, 0), (mx, 7), (mx + 20, 13)):
                with self.subTest("frame at (%g, %g)" % (x, y)):
                    self.assertEqual(not picture.blank(x, y), frame)
            self.assertFalse(picture.blank(mx + 5, 5), "diagonal at %g" % mx)

    def test_cycles_and_depth_draw_each_design_once(self):
        for name, models, warning in [("cycle_a", 2, "shows a model already being drawn"),
                                      ("self", 1, "shows a model already being drawn"),
                                      ("chain_00", 17, "nested deeper than 16")]:
            with self.subTest(name):
                log, stderr = self.out[name]
                self.assertEqual(draws(log, "OdDgModel"), models)
                self.assertEqual(stderr.count(warning), 1, stderr)

    def test_hundred_attachments_load_at_most_the_cap(self):
        log, stderr = self.out["many"]
        self.assertEqual(draws(log, "OdDgModel"), 1 + 32)
        self.assertEqual(stderr.count("past the request's cap"), 1)

    def test_hostile_attachments_leave_the_page_drawn(self):
        log, stderr = self.out["hostile"]
        self.assertIn("draw OdDgLine2d h=D02", log)
        self.assertEqual(stderr.count("File name refused: /etc/passwd"), 1, stderr)
        self.assertEqual(stderr.count("File name refused: ../../x.dgn"), 1, stderr)
        self.assertEqual(stderr.count("cut.dgn could not be read"), 1, stderr)
        # NaN points (read as 0) and a two-point clip: drawn unclipped, one warning each.
        self.assertEqual(stderr.count("bound no area: drawn unclipped"), 2, stderr)
        self.assertEqual(stderr.count("h=F09 has more clip points than its record holds: drawn unclipped"), 1, stderr)
        self.assertEqual(stderr.count("h=F0A has a clip element that bounds no plane area: drawn unclipped"), 1, stderr)
        r = inspect("references", path("hostile.dgn"))
        listed = r.stdout.decode()
        for handle, why in [("F01", "unresolved"), ("F02", "unresolved"), ("F03", "not read"), ("F05", "DWG")]:
            self.assertRegex(listed, r'attachment h=%s .*resolved=unresolved why="%s"' % (handle, why))
        self.assertRegex(listed, r"attachment h=F04 .*resolved=/")

    def test_records_rewrite_byte_for_byte(self):
        # The hostile design's NaN clip points read as 0, as every real of a record does, and go
        # back in their stored bytes: no record says a repair.
        for name, repaired in (("host.dgn", 0), ("plan.dgn", 0), ("hostile.dgn", 0), ("many.dgn", 0)):
            with self.subTest(name):
                r = inspect("records", path(name), "--rewrite")
                out = r.stdout.decode()
                self.assertEqual(out.count("rewrite differs"), 0)
                self.assertEqual(len(re.findall(r"rewrite same after repairs: \d+ reals? written as 0 \(NaN", out)),
                                 repaired)
                self.assertIn("class=OdDgReferenceAttachmentHeader", out)
        out = inspect("records", path("host.dgn"), "--rewrite").stdout.decode()
        for cls in ("OdDgReferenceOverride", "OdDgReferenceOrder", "OdDgLevelMask"):
            self.assertIn("class=" + cls, out)


class Page:
    """A page Cadrender made, its pixels through ImageMagick, addressed in master units through the
    box the drawing fills on it (ImageMagick's trim box) and the drawing's extents in master units."""

    def __init__(self, png, world):
        w, h, x, y = (int(v) for v in re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)",
                                                run("convert", png, "-format", "%@", "info:").stdout.decode()).groups())
        (self.x0, self.y0), (x1, y1) = world
        self.px, self.py, self.sx, self.sy = x, y + h - 1, (w - 1) / (x1 - self.x0), (h - 1) / (y1 - self.y0)
        size = run("identify", "-format", "%w %h", png).stdout.decode().split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = run("convert", png, "-depth", "8", "rgb:-").stdout
        self.background = tuple(self.data[0:3])

    def around(self, x, y, r=3):
        px, py = int(round(self.px + (x - self.x0) * self.sx)), int(round(self.py - (y - self.y0) * self.sy))
        return pixels_around(self, px, py, r)

    def blank(self, x, y):
        return self.around(x, y) == {self.background}


class ServiceRoad(unittest.TestCase):
    """Cadrender over HTTP on a port of its own, as the viewer's server asks it."""

    @classmethod
    def setUpClass(cls):
        if not CADRENDER:
            raise unittest.SkipTest("no Cadrender given")
        cls.dir = tempfile.mkdtemp()
        try:
            cls.child, cls.port = cadrender_service.start(CADRENDER, cls.dir)
        except RuntimeError:
            shutil.rmtree(cls.dir)
            raise
        cls.look = os.environ.get("DGN_LOOK_DIR")

    @classmethod
    def tearDownClass(cls):
        cadrender_service.stop(cls.child)
        shutil.rmtree(cls.dir)

    def convert(self, name, kind):
        dest = os.path.join(self.dir, "%s_service.%s" % (name, kind))
        body = json.dumps({"data": {"src": path(name + ".dgn"), "destFormat": kind, "pageNumber": 0,
                                    "dest": dest}}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/VCS/convert" % self.port, data=body, headers={
            "Zentrova-Parent-Name": "references", "Zentrova-Parent-Pid": "1", "Zentrova-Parent-Taskid": "1"})
        with urllib.request.urlopen(request, timeout=120) as reply:
            self.assertEqual(reply.status, 200)
        if self.look:
            os.makedirs(self.look, exist_ok=True)
            shutil.copy(dest, os.path.join(self.look, "references_service_" + os.path.basename(dest)))
        return dest

    def test_host_shows_its_plan_clipped_masked_and_overridden(self):
        # Drawn: the host's frame (0..8 m square) to the plan's bar, whose right end is at 18 m.
        page = Page(self.convert("host", "png"), ((0, 0), (18, 8)))
        for x, y, what in [(13, 6, "the plan's bar"), (12, 2.75, "the detail the override shows"),
                           (4, 4, "the host's line"), (0, 2, "the host's frame")]:
            with self.subTest(what):
                self.assertFalse(page.blank(x, y), what)
        for x, y, what in [(10, 5, "frame, left of the clip"), (15, 0, "frame, below the clip"),
                           (15, 5, "the mask"), (18, 8, "the hidden diagonal"), (17, 3, "the hidden diagonal")]:
            with self.subTest(what):
                self.assertTrue(page.blank(x, y), what)
        # One page in PDF too: the attachments draw on the page of their host.
        info = run("pdfinfo", self.convert("host", "pdf")).stdout.decode()
        self.assertRegex(info, r"Pages: +1\n")

    def test_a_kept_level_table_shows_its_levels(self):
        import refs_gen
        # The plan, 20 m square, at the origin; its bar's level is off in the kept table, its frame
        # takes the kept table's colour 5 of the plan's palette.
        page = Page(self.convert("kept", "png"), ((0, 0), (20, 20)))
        self.assertTrue(page.blank(10, 12), "the bar, on a level the kept table has off")
        self.assertTrue(page.blank(10, 14), "the bar, on a level the kept table has off")
        self.assertFalse(page.blank(5, 5), "the cross")
        # The plan's palette gives index i the colour (i, 3i, 255 - i): the frame's strongest pixel
        # (its line is smoothed) is 5's, (5, 15, 250), not the plan's own "Walls" colour 3's, (3, 9, 252).
        walls = next(level for level in refs_gen.KEPT_LEVELS if level[2] == "Walls")[3]
        strongest = max(page.around(0, 10), key=lambda c: c[2])
        self.assertGreater(strongest[2], 200)
        scale = strongest[2] / (255 - walls)
        self.assertAlmostEqual(strongest[1], 3 * walls * scale, delta=1.5, msg=strongest)
        self.assertAlmostEqual(strongest[0], walls * scale, delta=1.5, msg=strongest)


def main():
    global INSPECT, GEN, DIR, CADRENDER
    INSPECT, GEN = sys.argv[1:3]
    CADRENDER = sys.argv[3] if len(sys.argv) > 3 else None
    del sys.argv[1:4]
    sys.path.insert(0, GEN)
    import make_v8
    import refs_gen
    DIR = tempfile.mkdtemp()
    tmp = tempfile.mkdtemp()
    try:
        refs_gen.make_references(DIR, tmp, make_v8)
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(tmp)
        shutil.rmtree(DIR)


if __name__ == "__main__":
    main()
