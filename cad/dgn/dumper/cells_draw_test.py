#!/usr/bin/python3
"""dgn-inspect draw of cells, as a user runs it.

  cells_draw_test.py DGN_INSPECT GENERATOR_DIR

The generator's cell designs are drawn to a log, PNG, SVG and PDF. The region cell of a shape and
two hole shapes is one shell whose area equals shapely's outer minus holes; in the PNG its holes
show the page and the rest of it the fill colour, over an area of pixels that shapely's polygon
scaled to the picture bounds. Components take their colour by cell from the cell that holds
them, a nested cell of its own colour handing on that one; the clipped cell shows only inside its
clip; a region without a fill draws as outlines. The SVG passes xmllint and rasterised by
rsvg-convert looks like the PNG; the PDF has one page. The smart solid draws its stored
wireframe, one warning saying why. Hostile cells (a cell of its own handle, 64 levels of nesting,
10,000 holes, crossing holes, an overstated B-rep store) draw within a time and memory bound;
70 levels are refused by the loader with its exit status. With DGN_LOOK_DIR set the pictures are
kept there for a person to look at.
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

from shapely.geometry import Polygon

INSPECT = GEN = FIXTURES = MAKE_V8 = None
MEMORY_MIB = 1024
HOSTILE_SECONDS = 20
# The share of pixels of the PNG and of rsvg-convert's raster of the SVG that may differ by more
# than 10 %: the two rasterizers put the one-pixel outlines on different pixels, which on this
# page is about 1.1 % of it (10,152 of 890,539); a lost fill of the smallest square is another 1 %,
# which the probes below catch on their own.
SVG_PNG_SHARE = 0.02


def run(*args, timeout=120, **more):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, **more)


def sanitized():
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def warnings_of(stderr):
    return [line for line in stderr.splitlines() if "warning" in line.lower() and "peak_kib" not in line]


# ---- the log as a tree of draws ----

class Draw:
    def __init__(self, cls, handle, depth):
        self.cls, self.handle, self.depth = cls, handle, depth
        self.ops, self.children = [], []

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()

    def own(self, op):
        """This draw's own operations of a kind (not its nested draws')."""
        return [o for o in self.ops if o == op or o.startswith(op + " ")]


def parse_tree(text):
    """The root draws of a log (the model), each with its ops and nested draws, by indentation."""
    roots, stack = [], []
    for line in text.splitlines():
        stripped = line.lstrip(" ")
        depth = (len(line) - len(stripped)) // 2
        m = re.match(r"draw (\S+) h=([0-9A-F]+)", stripped)
        if m:
            node = Draw(m.group(1), int(m.group(2), 16), depth)
            while stack and stack[-1].depth >= depth:
                stack.pop()
            (stack[-1].children if stack else roots).append(node)
            stack.append(node)
            continue
        if stripped == "end":
            while stack and stack[-1].depth >= depth:
                stack.pop()
            continue
        if stack and depth == stack[-1].depth + 1:
            stack[-1].ops.append(stripped)
    return roots


def draws_by_handle(roots):
    out = {}
    for r in roots:
        for d in r.walk():
            out.setdefault(d.handle, []).append(d)
    return out


def points_of(op):
    return [tuple(float(v) for v in p.split(",")) for p in re.findall(r"\(([-0-9.e+]+,[-0-9.e+]+,[-0-9.e+]+)\)", op)]


def shell_loops(op):
    """A shell's loops as (sign, points) from its vertices and face list."""
    verts = points_of(op.split(" faces=")[0])
    faces = [int(f) for f in re.search(r" faces=\(([^)]*)\)", op).group(1).split(",")]
    loops, i = [], 0
    while i < len(faces):
        n = faces[i]
        loops.append((1 if n > 0 else -1, [verts[k] for k in faces[i + 1:i + 1 + abs(n)]]))
        i += 1 + abs(n)
    return loops


def view_fields(text):
    view = next(line for line in text.splitlines() if line.startswith("view "))
    num = r"([-0-9.e+]+)"
    target = re.search(r"target=\(%s,%s,%s\)" % (num, num, num), view)
    field = re.search(r"field=\(%s,%s\)" % (num, num), view)
    palette = re.search(r"palette=\[([^\]]*)\]", view).group(1).split(",")
    background = int(re.search(r"background=C2:([0-9A-F]{6})", view).group(1), 16)
    return {"target": [float(v) for v in target.groups()], "field": [float(v) for v in field.groups()],
            "palette": [int(p[3:], 16) for p in palette], "background": background}


def rgb(value):
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


class Picture:
    """A PNG's pixels through ImageMagick, addressed in drawing units through the log's view."""

    def __init__(self, png, view):
        self.view = view
        size = run("identify", "-format", "%w %h", png).stdout.decode().split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = run("convert", png, "-depth", "8", "rgb:-").stdout
        assert len(self.data) == self.w * self.h * 3
        self.scale = self.w / view["field"][0]  # pixels per master unit

    def pixel_of(self, x, y):
        (tx, ty, _), (fw, fh) = self.view["target"], self.view["field"]
        return int(((x - tx) / fw + 0.5) * self.w), int((0.5 - (y - ty) / fh) * self.h)

    def at(self, x, y):
        px, py = self.pixel_of(x, y)
        i = (py * self.w + px) * 3
        return tuple(self.data[i:i + 3])

    def count(self, colour, low, high):
        """Pixels of exactly this colour in the box of drawing points low..high."""
        (x0, y1), (x1, y0) = self.pixel_of(*low), self.pixel_of(*high)
        want, n = bytes(colour), 0
        for py in range(max(0, y0), min(self.h, y1 + 1)):
            row = self.data[(py * self.w + max(0, x0)) * 3:(py * self.w + min(self.w, x1 + 1)) * 3]
            n += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == want)
        return n


def centre(loop):
    xs, ys = [p[0] for p in loop], [p[1] for p in loop]
    return (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2


class CellsDrawn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)
        cls.out = {}
        cls.stderr = {}
        for design in ("cells_draw.dgn", "cells_draw3d.dgn"):
            stem = os.path.splitext(design)[0]
            for ext in ("gilog", "png", "svg", "pdf"):
                path = os.path.join(cls.dir, "%s.%s" % (stem, ext))
                r = run(INSPECT, "draw", "--" + ("log" if ext == "gilog" else ext), path,
                        os.path.join(FIXTURES, design))
                assert r.returncode == 0, r.stderr
                cls.out[stem, ext] = path
                cls.stderr[stem, ext] = r.stderr.decode()
        with open(cls.out["cells_draw", "gilog"]) as f:
            cls.log = f.read()
        with open(cls.out["cells_draw3d", "gilog"]) as f:
            cls.log3d = f.read()
        cls.view = view_fields(cls.log)
        cls.tree = draws_by_handle(parse_tree(cls.log))
        cls.tree3d = draws_by_handle(parse_tree(cls.log3d))
        cls.picture = Picture(cls.out["cells_draw", "png"], cls.view)

    @classmethod
    def tearDownClass(cls):
        if cls.look:
            for (stem, ext), path in cls.out.items():
                if ext != "gilog":
                    shutil.copy(path, os.path.join(cls.look, "%s.%s" % (stem, ext)))
        shutil.rmtree(cls.dir)

    def colour(self, index):
        return rgb(self.view["palette"][index])

    def background(self):
        return rgb(self.view["background"])

    def region_shell(self, tree, handle):
        cell = tree[handle][0]
        shells = cell.own("shell")
        self.assertEqual(len(shells), 1, "cell %X: %s" % (handle, cell.ops))
        return cell, shells[0]

    def test_region_is_one_shell_of_the_outer_minus_its_holes(self):
        outer, holes = MAKE_V8.CELL_REGION
        cell, shell = self.region_shell(self.tree, 0x1300)
        loops = shell_loops(shell)
        self.assertEqual([s for s, _ in loops], [1, -1, -1])
        drawn = Polygon([p[:2] for p in loops[0][1]], [[p[:2] for p in l] for _, l in loops[1:]])
        want = Polygon(outer, holes)
        self.assertTrue(want.is_valid)
        self.assertAlmostEqual(drawn.area, want.area, delta=1e-9)
        self.assertAlmostEqual(drawn.symmetric_difference(want).area, 0.0, delta=1e-9)
        # The outlined fill: the shell in the fill colour with its edges hidden, then each loop's
        # outline in its component's colour (the level's, 110).
        self.assertIn("set drawFlags 0x8000", "\n".join(cell.ops))
        self.assertIn("edgeVisibility=(" + ",".join(["0"] * sum(len(l) for _, l in loops)) + ")", shell)
        after = cell.ops[cell.ops.index(shell):]
        outlines = [o for o in after if o.startswith("polyline ")]
        self.assertEqual(len(outlines), 3, cell.ops)
        self.assertIn("set trueColor C7:%X" % MAKE_V8.GEOMETRY_LEVELS[3][3], after)
        self.assertIn("set secondaryTrueColor C7:%X" % MAKE_V8.CELL_REGION_FILL, cell.ops)

    def test_png_shows_the_holes_and_the_fill(self):
        outer, holes = MAKE_V8.CELL_REGION
        pic, fill, page = self.picture, self.colour(MAKE_V8.CELL_REGION_FILL), self.background()
        for hole in holes:
            self.assertEqual(pic.at(*centre(hole)), page, hole)
        for x, y in ((105, 5), (130, 20), (155, 35), (117, 35)):
            self.assertEqual(pic.at(x, y), fill, (x, y))
        # The fill's pixels lie between the polygon shrunk by two pixels (the outlines and their
        # anti-aliasing cover the rim) and the polygon itself.
        polygon, px = Polygon(outer, holes), 1.0 / pic.scale
        got = pic.count(fill, (95, -5), (165, 45))
        low, high = polygon.buffer(-2 * px).area * pic.scale ** 2, polygon.area * pic.scale ** 2
        print("region fill: %d pixels, shapely %.0f..%.0f" % (got, low, high), file=sys.stderr)
        self.assertGreater(low, 1000)
        self.assertTrue(low <= got <= high, (got, low, high))

    def test_components_take_the_cells_symbology(self):
        pic = self.picture
        nest = self.tree[0x1100][0]
        for (name, colour, square), handle in zip(MAKE_V8.CELL_NEST_SQUARES, (0x1101, 0x1103)):
            want = MAKE_V8.CELL_NEST_COLOR if colour == MAKE_V8.BY_CELL_COLOR else colour
            # The square's fill (by cell) in the PNG, its outline (by cell) in the log.
            self.assertEqual(pic.at(*centre(square)), self.colour(want), name)
            inner = self.tree[handle][0]
            self.assertIn(inner, nest.children, name)
            shape_ops = "\n".join(o for d in inner.walk() for o in d.ops)
            self.assertIn("set secondaryTrueColor C7:%X" % want, shape_ops, name)
            self.assertIn("set trueColor C7:%X" % want, shape_ops, name)
            # Weight by cell: the outer cell's 3, two levels down.
            self.assertIn("set lineWeight 3", shape_ops, name)
        for handle, want in ((0x1110, MAKE_V8.CELL_NEST_COLOR), (0x1111, MAKE_V8.CELL_LINE_COLOR)):
            line = self.tree[handle][0]
            self.assertIn(line, nest.children)
            self.assertIn("set trueColor C7:%X" % want, line.ops, "%X" % handle)

    def test_clip_keeps_the_left_half(self):
        c, pic = MAKE_V8.CELL_CLIP, self.picture
        cell = self.tree[0x1200][0]
        self.assertEqual(len(cell.own("pushClip")), 1, cell.ops)
        self.assertEqual(len(cell.own("popClip")), 1, cell.ops)
        fill = self.colour(MAKE_V8.CELL_CLIP_FILL)
        for x, y in ((5, 65), (15, 75), (10, 70)):
            self.assertEqual(pic.at(x, y), fill, (x, y))
        for x, y in ((25, 65), (35, 75), (30, 70)):
            self.assertEqual(pic.at(x, y), self.background(), (x, y))

    def test_region_without_a_fill_draws_its_outlines(self):
        outer, holes = MAKE_V8.CELL_PLAIN_REGION
        cell = self.tree[0x1400][0]
        self.assertEqual(cell.own("shell"), [])
        self.assertEqual([d.handle for d in cell.children], [0x1401, 0x1402])
        for x, y in (centre(holes[0]), (110, 80)):
            self.assertEqual(self.picture.at(x, y), self.background(), (x, y))

    def test_ole_frame_draws_its_components(self):
        cell = self.tree[0x1500][0]
        self.assertEqual([d.handle for d in cell.children], [0x1501, 0x1502, 0x1503, 0x1504])

    def test_smart_solid_draws_its_wireframe_with_one_warning(self):
        cell = self.tree3d[0x1600][0]
        lines = [d for d in cell.children if d.cls == "OdDgLine3d"]
        self.assertEqual(len(lines), len(MAKE_V8.CUBE_EDGES))
        edges = set()
        for d in lines:
            (poly,) = d.own("polyline")
            a, b = points_of(poly)
            edges.add(frozenset((a, b)))
        cube = MAKE_V8.CUBE
        self.assertEqual(edges, {frozenset((cube[a], cube[b])) for a, b in MAKE_V8.CUBE_EDGES})
        for ext in ("gilog", "png"):
            warnings = warnings_of(self.stderr["cells_draw3d", ext])
            self.assertEqual(len(warnings), 1, warnings)
            self.assertRegex(warnings[0].lower(), "model|body")


    def test_the_2d_design_draws_without_a_word(self):
        for ext in ("gilog", "png", "svg", "pdf"):
            self.assertEqual(self.stderr["cells_draw", ext], "", ext)

    def test_3d_region_needs_a_hole(self):
        # Shape and hole in the plane z = 0: one shell of both loops.
        _, shell = self.region_shell(self.tree3d, 0x1700)
        self.assertEqual([s for s, _ in shell_loops(shell)], [1, -1])
        # One closed shape is no region in 3D: the shape draws itself.
        cell = self.tree3d[0x1800][0]
        self.assertEqual(cell.own("shell"), [])
        self.assertEqual([d.handle for d in cell.children], [0x1801])

    def test_svg_and_pdf_as_peers_read_them(self):
        svg, png, pdf = (self.out["cells_draw", e] for e in ("svg", "png", "pdf"))
        r = run("xmllint", "--noout", svg)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = run("pdfinfo", pdf)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertRegex(info.stdout.decode(), r"Pages: +1\n")
        peer = os.path.join(self.dir, "cells_draw-rsvg.png")
        r = run("rsvg-convert", "-w", str(self.picture.w), "-h", str(self.picture.h), svg, "-o", peer)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("compare", "-metric", "AE", "-fuzz", "10%", png, peer, "null:")
        differing = int(float(r.stderr.decode().split()[0]))
        print("svg through rsvg-convert: %d of %d pixels differ by more than 10 %%" %
              (differing, self.picture.w * self.picture.h), file=sys.stderr)
        self.assertLessEqual(differing, SVG_PNG_SHARE * self.picture.w * self.picture.h)
        # The peer's raster shows what the PNG shows inside every area: the holes, the region's
        # fill, the nested squares, both halves of the clipped square.
        peer_picture = Picture(peer, self.view)
        _, holes = MAKE_V8.CELL_REGION
        probes = [centre(h) for h in holes] + [(130, 20), (105, 35)]
        probes += [centre(sq) for _, _, sq in MAKE_V8.CELL_NEST_SQUARES] + [(10, 70), (30, 70)]
        for x, y in probes:
            ours, theirs = self.picture.at(x, y), peer_picture.at(x, y)
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(ours, theirs)), ((x, y), ours, theirs))


class HostileCells(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def draw_bounded(self, design, option, path):
        limit = None if sanitized() else MEMORY_MIB << 20

        def bound():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        start = time.monotonic()
        r = run("/usr/bin/time", "-f", "peak_kib=%M", INSPECT, "draw", option, path, os.path.join(FIXTURES, design),
                timeout=HOSTILE_SECONDS * (10 if limit is None else 1), preexec_fn=bound)
        took = time.monotonic() - start
        stderr = r.stderr.decode()
        peak = re.search(r"peak_kib=(\d+)", stderr)
        print("%s %s: %.1f s, peak %s MiB, exit %d" % (design, option, took, int(peak.group(1)) >> 10 if peak else "?",
                                                     r.returncode), file=sys.stderr)
        return r.returncode, stderr

    def test_hostile_cells_draw_in_bounds(self):
        log, png = os.path.join(self.dir, "h.gilog"), os.path.join(self.dir, "h.png")
        for option, path in (("--log", log), ("--png", png)):
            rc, stderr = self.draw_bounded("cells_hostile.dgn", option, path)
            # A cell inside itself is damage: read with a repair, told once.
            self.assertEqual(rc, 4, stderr)
            self.assertEqual(stderr.count("record repaired (a complex header nested deeper than 64 or inside itself"),
                             1, stderr)
        with open(log) as f:
            text = f.read()
        tree = draws_by_handle(parse_tree(text))
        warnings = warnings_of(stderr)
        # The line after them all still draws.
        self.assertEqual(len(tree[0x3400][0].own("polyline")), 1)
        # The cell of its own handle (the loader gives the copy a handle of its own) draws its line
        # once.
        self.assertEqual(len(tree[0x3001]), 1)
        self.assertEqual(sum(len(d.own("polyline")) for d in tree[0x3001][0].walk()), 1)
        # 64 levels: the line at the bottom draws once at most.
        self.assertLessEqual(sum(len(d.own("polyline")) for d in tree.get(0x3100 + MAKE_V8.CELL_DEEP, [])), 1)
        # 10,000 holes: valid in shapely, so one shell of all the loops.
        _, outer, holes = MAKE_V8.hole_grid_records(0x4000)
        self.assertTrue(Polygon(outer, holes).is_valid)
        shells = tree[0x4000][0].own("shell")
        self.assertEqual(len(shells), 1)
        self.assertEqual(len(shell_loops(shells[0])), 1 + len(holes))
        # Crossing holes bound no valid polygon (shapely), so no fill can be right: the loops draw
        # as outlines, and a warning says why.
        outer, holes = MAKE_V8.CELL_CROSSING
        self.assertFalse(Polygon(outer, holes).is_valid)
        crossing = tree[0x3300][0]
        drawn = [o for d in crossing.walk() for o in d.ops if o.split(" ")[0] in ("shell", "polygon", "polyline")]
        self.assertEqual([o.split(" ")[0] for o in drawn], ["polyline"] * 3, drawn)
        self.assertTrue(any("region" in w.lower() for w in warnings), warnings)
        self.assertLessEqual(len(warnings), 3, warnings)
        if self.look:
            shutil.copy(png, os.path.join(self.look, "cells_hostile.png"))

    def test_overstated_brep_store_is_no_body(self):
        log = os.path.join(self.dir, "h3.gilog")
        rc, stderr = self.draw_bounded("cells_hostile3d.dgn", "--log", log)
        self.assertEqual(rc, 0, stderr)
        with open(log) as f:
            tree = draws_by_handle(parse_tree(f.read()))
        cell = tree[0x3500][0]
        self.assertEqual(len([d for d in cell.children if d.cls == "OdDgLine3d"]), len(MAKE_V8.CUBE_EDGES))
        self.assertEqual(len(warnings_of(stderr)), 1, stderr)

    def test_nesting_past_the_loaders_limit_loads_and_draws_to_64(self):
        log = os.path.join(self.dir, "deep.gilog")
        rc, stderr = self.draw_bounded("cells_deep.dgn", "--log", log)
        # The design loads with the deeper headers repaired (told), and draws 64 levels deep.
        self.assertEqual(rc, 4, stderr)
        self.assertIn("records repaired (a complex header nested deeper than 64", stderr)
        self.assertIn("cells nested deeper than 64 levels: the deeper ones are not drawn", stderr)
        with open(log) as f:
            self.assertGreaterEqual(f.read().count("draw OdDgCellHeader2d "), 64)


def main():
    global INSPECT, GEN, FIXTURES, MAKE_V8
    INSPECT, GEN = sys.argv[1:3]
    del sys.argv[1:3]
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
