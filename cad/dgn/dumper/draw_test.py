#!/usr/bin/python3
"""dgn-inspect draw on generated designs, as a user runs it.

  draw_test.py DGN_INSPECT CADKIT_RENDER GENERATOR_DIR

The generator's geometry designs (lines, line strings, shapes, curves, conics and point strings
on levels of their own colours; ellipses, arcs, a filled complex shape and a complex string)
rewrite byte for byte, draw to a log that cadkit-render turns into
the same picture as `draw --png`, and to SVG, PNG and PDF that the peers read: xmllint, pdfinfo,
rsvg-convert against our PNG under ImageMagick's compare. Pixel probes find each level's colour on
its element and the background elsewhere. A cut design draws what loaded and says "partial"; a
line string of a million vertices and one claiming 2^32 - 1 draw within a memory bound. With
DGN_LOOK_DIR set the pictures are kept there for a person to look at.
"""

import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

INSPECT = RENDER = GEN = FIXTURES = None
DPI = 96
# rsvg-convert and cairo anti-alias the same hairlines differently: beyond a 30 % fuzz at most
# this many of the page's 890,539 pixels may differ (2,519 measured, all along the strokes).
SVG_PNG_PIXELS = 3000
# The same for the arcs design: its curves and the filled shape's edge (2,195 measured).
ARC_SVG_PNG_PIXELS = 3000
MEMORY_MIB = 1024


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def fixture(name):
    return os.path.join(FIXTURES, name)


def sanitized():
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def parse_log(text):
    """The view record's fields and, per drawn element, its class, handle, colour index and points."""
    view, elements = None, []
    for line in text.splitlines():
        if line.startswith("view "):
            view = line
            continue
        m = re.match(r"  draw (\S+) h=([0-9A-F]+)", line)
        if m:
            elements.append({"class": m.group(1), "h": int(m.group(2), 16), "color": None, "points": []})
            continue
        if not elements:
            continue
        m = re.match(r"    set trueColor C7:([0-9A-F]+)", line)
        if m:
            elements[-1]["color"] = int(m.group(1), 16)
        if re.match(r"    (polyline|polygon) ", line):
            pts = [tuple(float(v) for v in p.split(",")) for p in re.findall(r"\(([^()]+)\)", line)]
            elements[-1]["points"].append([p for p in pts if len(p) == 3])
    return view, elements


def view_fields(view):
    num = r"([-0-9.e+]+)"
    target = re.search(r"target=\(%s,%s,%s\)" % (num, num, num), view)
    field = re.search(r"field=\(%s,%s\)" % (num, num), view)
    page = re.search(r"page=\(%s,%s\)" % (num, num), view)
    palette = re.search(r"palette=\[([^\]]*)\]", view).group(1).split(",")
    background = int(re.search(r"background=C2:([0-9A-F]{6})", view).group(1), 16)
    return {"target": [float(v) for v in target.groups()], "field": [float(v) for v in field.groups()],
            "page": [float(v) for v in page.groups()], "palette": [int(p[3:], 16) for p in palette],
            "background": background}


def to_pixel(v, w, h, x, y):
    """The pixel of a drawing point on a page of w x h pixels through the view's field."""
    (tx, ty, _), (fw, fh) = v["target"], v["field"]
    return int(round(((x - tx) / fw + 0.5) * w)), int(round((0.5 - (y - ty) / fh) * h))


def pixels(png):
    """(width, height, rows of (r, g, b)) through ImageMagick."""
    out = run("convert", png, "-depth", "8", "rgb:-").stdout
    size = run("identify", "-format", "%w %h", png).stdout.decode().split()
    w, h = int(size[0]), int(size[1])
    assert len(out) == w * h * 3
    return w, h, out


def rgb(value):
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


class Draw(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        look = os.environ.get("DGN_LOOK_DIR")
        cls.look = look
        if look:
            os.makedirs(look, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def out(self, name):
        return os.path.join(self.dir, name)

    def draw(self, option, out, design, *more):
        r = run(INSPECT, "draw", option, out, fixture(design), *more)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def test_records_rewrite_byte_for_byte(self):
        for design, suffix in (("geometry.dgn", "2d"), ("geometry3d.dgn", "3d")):
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            graphic = text[text.index("Dgn^G/$1"):]
            graphic = graphic[:graphic.index("\nDgn") if "\nDgn" in graphic else len(graphic)]
            classes = re.findall(r"class=(\S+)", graphic)
            want = ["OdDgLine", "OdDgLineString", "OdDgShape", "OdDgCurve", "OdDgConic", "OdDgPointString",
                    "OdDgPointString"]
            self.assertEqual(classes, [c + suffix for c in want], design)
            self.assertEqual(graphic.count("rewrite same"), 7, graphic)

    def test_milestone_pictures(self):
        log, png_of_log = self.out("g.gilog"), self.out("g_log.png")
        svg, png, pdf = self.out("g.svg"), self.out("g.png"), self.out("g.pdf")
        for option, path in (("--log", log), ("--svg", svg), ("--png", png), ("--pdf", pdf)):
            rc, stdout, stderr = self.draw(option, path, "geometry.dgn")
            self.assertEqual(rc, 0, stderr)
            self.assertIn('model number=0 name="Geometry" drawn', stdout)
        r = run(RENDER, log, png_of_log)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The log through cadkit-render is the picture draw --png made in its own run.
        ae = run("compare", "-metric", "AE", png, png_of_log, "null:")
        self.assertEqual(ae.stderr.decode().split()[0], "0")
        self.assertEqual(run("xmllint", "--noout", svg).returncode, 0)
        info = run("pdfinfo", pdf)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout.decode(), r"Pages: +1\n")
        w, h, _ = pixels(png)
        svg_png = self.out("g_svg.png")
        self.assertEqual(run("rsvg-convert", "-w", str(w), "-h", str(h), "-o", svg_png, svg).returncode, 0)
        ae = run("compare", "-metric", "AE", "-fuzz", "30%", png, svg_png, "null:")
        differing = int(float(ae.stderr.decode().split()[0]))
        print("svg against png: %d of %d pixels differ" % (differing, w * h), file=sys.stderr)
        self.assertLessEqual(differing, SVG_PNG_PIXELS)
        if self.look:
            for path in (svg, png, pdf):
                shutil.copy(path, os.path.join(self.look, "geometry" + os.path.splitext(path)[1]))
            rc, _, _ = self.draw("--png", os.path.join(self.look, "geometry3d.png"), "geometry3d.dgn")
            self.assertEqual(rc, 0)

    def test_probes_find_level_colours(self):
        log, png = self.out("p.gilog"), self.out("p.png")
        self.assertEqual(self.draw("--log", log, "geometry.dgn")[0], 0)
        self.assertEqual(self.draw("--png", png, "geometry.dgn")[0], 0)
        with open(log) as f:
            view, elements = parse_log(f.read())
        v = view_fields(view)
        w, h, data = pixels(png)

        background = rgb(v["background"])

        def blend_of(pixel, colour):
            """How much of the colour over the background the pixel holds (anti-aliased strokes
            cover a pixel partly), or 0 when it is some other colour."""
            span = [colour[i] - background[i] for i in range(3)]
            k = max(range(3), key=lambda i: abs(span[i]))
            if span[k] == 0:
                return 1.0 if all(abs(pixel[i] - colour[i]) <= 2 for i in range(3)) else 0.0
            alpha = (pixel[k] - background[k]) / span[k]
            expect = [background[i] + alpha * span[i] for i in range(3)]
            return alpha if all(abs(pixel[i] - expect[i]) <= 8 for i in range(3)) else 0.0

        def near(px, py, colour, reach=3, least=0.3):
            for yy in range(max(0, py - reach), min(h, py + reach + 1)):
                for xx in range(max(0, px - reach), min(w, px + reach + 1)):
                    at = (yy * w + xx) * 3
                    if blend_of(data[at:at + 3], colour) >= least:
                        return True
            return False

        levels = {entry: colour for entry, _, _, colour, *_ in MAKE_V8.GEOMETRY_LEVELS}
        by_handle = {e[0]: e for e in MAKE_V8.GEOMETRY_ELEMENTS}
        probed = 0
        for e in elements:
            if not e["points"]:
                continue
            level = by_handle[e["h"]][2]
            self.assertEqual(e["color"], levels[level], e)
            colour = rgb(v["palette"][levels[level]])
            run_ = [p for p in e["points"][0] if abs(p[0]) < 1e90]
            a, b = run_[0], run_[1]
            px, py = to_pixel(v, w, h, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
            self.assertTrue(near(px, py, colour), "%s h=%X at %d,%d" % (e["class"], e["h"], px, py))
            probed += 1
        self.assertEqual(probed, 7)  # the conic too, as the points it was stroked into
        # Each mark of the point string drawn as marks (0xA07) shows as ink where it sits.
        marks = next(e for e in elements if e["h"] == 0xA07)
        colour = rgb(v["palette"][levels[by_handle[0xA07][2]]])
        self.assertEqual(len(marks["points"]), len(by_handle[0xA07][4]))
        for run_ in marks["points"]:
            (x, y, _) = run_[0]
            px, py = to_pixel(v, w, h, x, y)
            self.assertTrue(near(px, py, colour, reach=1), "mark at %d,%d" % (px, py))
        for x, y in ((0.5, 5.5), (7.5, 2.5), (9.5, 9.8), (5.0, 6.0)):
            px, py = to_pixel(v, w, h, x, y)
            at = (py * w + px) * 3
            self.assertEqual(tuple(data[at:at + 3]), background, (x, y))

    def test_white_lines_show_on_a_white_page(self):
        log, png = self.out("white.gilog"), self.out("white.png")
        self.assertEqual(self.draw("--log", log, "geometry_white.dgn")[0], 0)
        self.assertEqual(self.draw("--png", png, "geometry_white.dgn")[0], 0)
        with open(log) as f:
            view, elements = parse_log(f.read())
        v = view_fields(view)
        self.assertEqual(v["background"], 0xFFFFFF)
        # The palette's other white entries turn black against the white background.
        self.assertEqual(v["palette"][10], 0x000000)
        w, h, data = pixels(png)
        line = elements[0]
        self.assertEqual((line["class"], line["color"]), ("OdDgLine2d", 10))
        (x0, y0, _), (x1, y1, _) = line["points"][0][:2]
        px, py = to_pixel(v, w, h, (x0 + x1) / 2, (y0 + y1) / 2)
        darkest = min(sum(data[((py + dy) * w + px) * 3:((py + dy) * w + px) * 3 + 3]) for dy in range(-3, 4))
        self.assertLess(darkest, 3 * 160)
        if self.look:
            shutil.copy(png, os.path.join(self.look, "geometry_white.png"))

    def test_cut_design_draws_what_loaded(self):
        log = self.out("cut.gilog")
        rc, stdout, stderr = self.draw("--log", log, "geometry_cut.dgn")
        self.assertEqual(rc, 4, stderr)
        self.assertIn("partial", stdout.splitlines())
        with open(log) as f:
            _, elements = parse_log(f.read())
        self.assertEqual([e["h"] for e in elements], [0xA01, 0xA02, 0xA03])
        self.assertTrue(all(e["points"] for e in elements))

    def test_huge_line_strings_in_bounded_memory(self):
        log = self.out("big.gilog")
        limit = None if sanitized() else MEMORY_MIB << 20

        def bound():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        p = subprocess.run([INSPECT, "draw", "--log", log, fixture("geometry_big.dgn")], capture_output=True,
                           timeout=300, preexec_fn=bound)
        self.assertEqual(p.returncode, 0, p.stderr)
        counts = []
        with open(log) as f:
            for line in f:
                m = re.match(r"    polyline n=(\d+) ", line)
                if m:
                    counts.append(int(m.group(1)))
        self.assertEqual(counts, [1000000, 3, 2])
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss >> 10
        print("a million vertices: peak %d MiB" % peak, file=sys.stderr)

    def test_a_huge_line_string_explodes_in_time(self):
        if sanitized():
            self.skipTest("a million exploded lines under a sanitizer take minutes")
        # Each pair of vertices becomes a line; the million-vertex string took minutes while
        # every pair copied the whole string's points.
        started = time.monotonic()
        p = subprocess.run([INSPECT, "explode", fixture("geometry_big.dgn"), "0xB01"], capture_output=True,
                           timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.decode().splitlines()
        self.assertEqual(lines[0], "element handle=0xb01 class=OdDgLineString2d parts=999999")
        self.assertEqual(sum(1 for line in lines if line.startswith("  OdDgLine2d ")), 999999)
        print("a million-vertex line string exploded in %.1f s" % (time.monotonic() - started), file=sys.stderr)

    def test_arcs_and_chains_as_a_user_draws_them(self):
        for design, records in (("arcs.dgn", 9), ("arcs3d.dgn", 10)):
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            graphic = text[text.index("Dgn^G/$1"):]
            graphic = graphic[:graphic.index("\nDgn") if "\nDgn" in graphic else len(graphic)]
            self.assertEqual(graphic.count("rewrite same"), records, graphic)
        log, svg, png = self.out("arcs.gilog"), self.out("arcs.svg"), self.out("arcs.png")
        for option, path in (("--log", log), ("--svg", svg), ("--png", png)):
            rc, stdout, stderr = self.draw(option, path, "arcs.dgn")
            self.assertEqual(rc, 0, stderr)
            self.assertEqual(stderr, "")
        # The log through cadkit-render is the picture draw --png made.
        png_of_log = self.out("arcs_log.png")
        r = run(RENDER, log, png_of_log)
        self.assertEqual(r.returncode, 0, r.stderr)
        ae = run("compare", "-metric", "AE", png, png_of_log, "null:")
        self.assertEqual(ae.stderr.decode().split()[0], "0")
        w, h, data = pixels(png)
        svg_png = self.out("arcs_svg.png")
        self.assertEqual(run("rsvg-convert", "-w", str(w), "-h", str(h), "-o", svg_png, svg).returncode, 0)
        ae = run("compare", "-metric", "AE", "-fuzz", "30%", png, svg_png, "null:")
        differing = int(float(ae.stderr.decode().split()[0]))
        print("arcs svg against png: %d of %d pixels differ" % (differing, w * h), file=sys.stderr)
        self.assertLessEqual(differing, ARC_SVG_PNG_PIXELS)
        with open(log) as f:
            text = f.read()
        view, elements = parse_log(text)
        v = view_fields(view)
        self.assertEqual([e["class"] for e in elements],
                         ["OdDgEllipse2d", "OdDgArc2d", "OdDgComplexShape", "OdDgComplexString"])
        # The shape's one face: its inside in the shape's colour, the page's background outside.
        shell = re.search(r"draw OdDgComplexShape .*?\n(?:    .*\n)*?    shell nv=(\d+) verts=(\S+)", text)
        self.assertIsNotNone(shell, text)
        verts = [tuple(float(c) for c in p.split(",")) for p in re.findall(r"\(([^()]+)\)", shell.group(2))]
        self.assertEqual(len(verts), int(shell.group(1)))
        colour = re.search(r"draw OdDgComplexShape [^\n]*\n(?:    [^\n]*\n)*?    set trueColor C7:([0-9A-F]+)", text)
        fill = rgb(v["palette"][int(colour.group(1), 16)])
        cx = sum(p[0] for p in verts) / len(verts)
        cy = sum(p[1] for p in verts) / len(verts)
        for x, y in ((cx, cy), (cx - 0.8, cy - 0.2), (cx + 0.8, cy - 0.2)):
            px, py = to_pixel(v, w, h, x, y)
            at = (py * w + px) * 3
            self.assertTrue(all(abs(data[at + i] - fill[i]) <= 2 for i in range(3)), (x, y, tuple(data[at:at + 3])))
        background = rgb(v["background"])
        for x, y in ((4.2, 2.0), (4.6, 6.0), (7.0, 3.4)):
            px, py = to_pixel(v, w, h, x, y)
            at = (py * w + px) * 3
            self.assertEqual(tuple(data[at:at + 3]), background, (x, y))
        # The string runs as stored: its last line comes back over itself.
        string = elements[3]["points"][0]
        self.assertEqual(string[0][:2], (1.0, 5.0))
        self.assertEqual(string[-1][:2], (3.0, 7.0))
        self.assertEqual(string[-2][:2], (1.0, 7.0))
        if self.look:
            for path in (svg, png):
                shutil.copy(path, os.path.join(self.look, "arcs" + os.path.splitext(path)[1]))

    def test_hostile_arcs_and_chains_draw_or_warn_once(self):
        log, png = self.out("hostile.gilog"), self.out("hostile.png")
        rc, _, stderr = self.draw("--log", log, "arcs_hostile.dgn")
        # Its chains nest deeper than 64 and claim components that are not there: repairs, told.
        self.assertEqual(rc, 4, stderr)
        self.assertIn("record repaired (a complex header nested deeper than 64 or inside itself holds nothing)", stderr)
        warned = re.findall(r"element h=([0-9A-F]+) \(\w+\): its curve", stderr)
        self.assertEqual(warned, ["D01", "D02", "D03", "D07"], stderr)
        with open(log) as f:
            text = f.read()
        counts = [int(n) for n in re.findall(r" n=(\d+) ", text)]
        self.assertTrue(all(n <= 16385 for n in counts), counts)
        _, elements = parse_log(text)
        drawn = {e["h"]: e for e in elements}
        self.assertEqual(drawn[0xD30]["points"], [[(0.0, 9.0, 0.0), (9.0, 9.0, 0.0)]])
        self.assertEqual(len(drawn[0xD10]["points"][0]), 3)
        rc, _, stderr = self.draw("--png", png, "arcs_hostile.dgn")
        self.assertEqual(rc, 4, stderr)


def main():
    global INSPECT, RENDER, GEN, FIXTURES, MAKE_V8
    INSPECT, RENDER, GEN = sys.argv[1:4]
    del sys.argv[1:4]
    sys.path.insert(0, GEN)
    import make_v8
    MAKE_V8 = make_v8
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    # Read only: the pictures and logs go to folders of the cases' own.
    with v8_designs.Designs(GEN, timeout=300) as folder:
        FIXTURES = folder
        unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
