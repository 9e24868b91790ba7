#!/usr/bin/python3
"""dgn-inspect draw of gradient-filled elements, as a user runs it.

  gradient_test.py DGN_INSPECT GENERATOR_DIR

The generator's gradient design (shapes, ellipses and a complex shape, one per gradient mode,
turned, inverted, with two and three keys) is drawn to a log, a PNG and an SVG. The colour each
shell vertex carries, and the pixels ImageMagick reads from the PNG, are compared with the
gradient's colour rule written out again below (from the rule, not from our code): pixels where
the renderer's linear interpolation equals the rule, that is anywhere inside a linear gradient
with two keys, and at the shell's vertices for the others. The SVG passes xmllint. The hostile
design (65535 keys, NaN angles, a million boundary vertices, a NaN vertex) draws within 120 s
under a 1 GiB address-space limit, each skipped gradient told once. With DGN_LOOK_DIR set the pictures are kept
there for a person to look at.

  gradient_test.py DGN_INSPECT GENERATOR_DIR [TEST...]

The tests named (Gradients, Bounded.test_...) run, each set in a process of its own so that they
run side by side; without a name, all of them.
"""

import concurrent.futures
import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

INSPECT = GEN = FIXTURES = MAKE_V8 = None
UOR = 10000.0  # the generated model's units of resolution per master unit
MEMORY_MIB = 1024
HOSTILE_SECONDS = 120


def run(*args, timeout=120, **more):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, **more)


def sanitized():
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


# ---- the colour rule ----

def unit(v):
    return 0.0 if math.isnan(v) else min(max(v, 0.0), 1.0)


def channel(v):
    """Half up, then held to 0..255."""
    if not v >= 0.0:
        return 0
    whole = math.floor(v)
    if v - whole >= 0.5:
        whole += 1
    return int(min(whole, 255))


def rule_colour(mode, angle, flags, keys, x, y):
    """(r, g, b) of the gradient at (x, y) of its unit square."""
    x, y = unit(x), unit(y)
    if math.isfinite(angle) and abs(angle) > 1e-10:
        c, s = math.cos(-angle), math.sin(-angle)
        k = 1.0 / (abs(c) + abs(s))
        dx, dy = x - 0.5, y - 0.5
        x, y = 0.5 + k * (c * dx - s * dy), 0.5 + k * (s * dx + c * dy)
    if mode == 1:
        t = x
    elif mode == 3:
        b = 2.0 * abs(x - 0.5)
        t = 1.0 - b * b
    elif mode == 4:
        d = math.hypot(x - 0.5, y - 0.5)
        t = 1.0 - (2.0 * d) * (2.0 * d)
    elif mode in (2, 5):
        d = math.hypot(x - 0.5, y)
        t = max(0.0, 1.0 - d * d)
    else:
        return (255, 255, 255)
    if flags & 1:
        t = 1.0 - t
    # The walk stops at the first key at or past t, or at the last key.
    previous = current = keys[0]
    for i, key in enumerate(keys):
        current = key
        if key[0] >= t or i == len(keys) - 1:
            break
        previous = key
    span = current[0] - previous[0]
    factor = (t - previous[0]) / span if abs(span) > 1e-10 else 0.0
    return tuple(channel(((previous[1] >> s) & 0xFF) + (((current[1] >> s) & 0xFF) - ((previous[1] >> s) & 0xFF))
                         * factor) for s in (0, 8, 16))


def square_map(mode, low, high):
    """Drawing point -> gradient square: each axis over the boundary's box, or (modes 4 and 5) one
    scale for both axes with the boundary centred."""
    sx, sy = 1.0 / (high[0] - low[0]), 1.0 / (high[1] - low[1])
    if mode not in (4, 5):
        return lambda x, y: (sx * (x - low[0]), sy * (y - low[1]))
    s = min(sx, sy)
    cx, cy = (low[0] + high[0]) / 2 - 0.5 / s, (low[1] + high[1]) / 2 - 0.5 / s
    return lambda x, y: (s * (x - cx), s * (y - cy))


# ---- the log ----

def shells(text):
    """Per drawn element (by handle): its shells' vertices and vertex colours ((r, g, b) or None)."""
    out, handle = {}, None
    for line in text.splitlines():
        m = re.match(r"  draw \S+ h=([0-9A-F]+)", line)
        if m:
            handle = int(m.group(1), 16)
            continue
        m = re.match(r"    shell nv=(\d+) verts=(\S+)", line)
        if m and handle is not None:
            verts = [tuple(float(c) for c in p.split(",")) for p in re.findall(r"\(([^()]+)\)", m.group(2))]
            colours = None
            c = re.search(r"vertexTrueColors=\[([^\]]*)\]", line)
            if c:
                colours = [(int(w[3:5], 16), int(w[5:7], 16), int(w[7:9], 16)) for w in c.group(1).split(",")]
            faces = re.search(r" faces=\(([^)]*)\)", line)
            out.setdefault(handle, []).append({"verts": verts, "colours": colours, "nv": int(m.group(1)),
                                               "faces": [int(f) for f in faces.group(1).split(",")]})
    return out


def view_of(text):
    view = next(line for line in text.splitlines() if line.startswith("view "))
    num = r"([-0-9.e+]+)"
    target = re.search(r"target=\(%s,%s,%s\)" % (num, num, num), view)
    field = re.search(r"field=\(%s,%s\)" % (num, num), view)
    return [float(v) for v in target.groups()[:2]], [float(v) for v in field.groups()]


def png_pixels(png):
    out = run("convert", png, "-depth", "8", "rgb:-").stdout
    w, h = (int(v) for v in run("identify", "-format", "%w %h", png).stdout.decode().split())
    assert len(out) == w * h * 3
    return w, h, out


class Gradients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)
        design = os.path.join(FIXTURES, "gradients.dgn")
        cls.log, cls.png, cls.svg = (os.path.join(cls.dir, "g" + e) for e in (".gilog", ".png", ".svg"))
        for option, path in (("--log", cls.log), ("--png", cls.png), ("--svg", cls.svg)):
            r = run(INSPECT, "draw", option, path, design)
            assert r.returncode == 0, r.stderr
            assert r.stderr == b"", r.stderr
        with open(cls.log) as f:
            cls.text = f.read()
        cls.shells = shells(cls.text)

    @classmethod
    def tearDownClass(cls):
        if cls.look:
            for path in (cls.png, cls.svg):
                shutil.copy(path, os.path.join(cls.look, "gradients" + os.path.splitext(path)[1]))
        shutil.rmtree(cls.dir)

    def gradient_shell(self, handle):
        coloured = [s for s in self.shells.get(handle, []) if s["colours"]]
        self.assertEqual(len(coloured), 1, "element %X" % handle)
        return coloured[0]

    def box(self, handle, kind, geometry):
        """The boundary's box: a shape's own vertices; for curves, the stroked boundary's, which is
        the box of the shell's vertices (every vertex inside lies between them)."""
        shell = self.gradient_shell(handle)
        xs, ys = [v[0] for v in shell["verts"]], [v[1] for v in shell["verts"]]
        drawn = (min(xs), min(ys)), (max(xs), max(ys))
        if kind != "shape":
            return drawn
        own = ((min(x for x, _ in geometry) / UOR, min(y for _, y in geometry) / UOR),
               (max(x for x, _ in geometry) / UOR, max(y for _, y in geometry) / UOR))
        self.assertEqual(drawn, own, "element %X" % handle)
        return own

    def test_every_vertex_carries_the_rule_colour(self):
        for handle, kind, geometry, mode, angle, flags, keys in MAKE_V8.GRADIENT_ELEMENTS:
            shell = self.gradient_shell(handle)
            self.assertEqual(len(shell["colours"]), shell["nv"])
            to_square = square_map(mode, *self.box(handle, kind, geometry))
            worst, exact = 0, 0
            for (x, y, _), got in zip(shell["verts"], shell["colours"]):
                want = rule_colour(mode, angle, flags, keys, *to_square(x, y))
                d = max(abs(a - b) for a, b in zip(got, want))
                worst = max(worst, d)
                exact += d == 0
            self.assertLessEqual(worst, 1, "element %X" % handle)
            # Rounding may part the two sides by one only where a channel lands on a half.
            self.assertGreater(exact, 0.99 * shell["nv"], "element %X" % handle)
            # Triangles only, every edge hidden.
            faces = shell["faces"]
            self.assertEqual(faces[::4], [3] * (len(faces) // 4))
            self.assertIn("edgeVisibility=(" + ",".join(["0"] * (len(faces) // 4 * 3)) + ")", self.text)

    def test_png_pixels_equal_the_rule(self):
        (tx, ty), (fw, fh) = view_of(self.text)
        w, h, data = png_pixels(self.png)

        def device(x, y):
            return ((x - tx) / fw + 0.5) * w, (0.5 - (y - ty) / fh) * h

        def drawing(px, py):
            return ((px / w) - 0.5) * fw + tx, (0.5 - py / h) * fh + ty

        def pixel(px, py):
            at = (py * w + px) * 3
            return tuple(data[at:at + 3])

        def probe(px, py):
            r = run("convert", self.png, "-format", "%%[pixel:p{%d,%d}]" % (px, py), "info:")
            m = re.match(r"s?rgba?\((\d+),(\d+),(\d+)", r.stdout.decode())
            self.assertIsNotNone(m, r.stdout)
            return tuple(int(v) for v in m.groups())

        margin = 4.0  # pixels kept from the boundary (anti-aliased edges, the outline)
        probed, worst = 0, 0
        for handle, kind, geometry, mode, angle, flags, keys in MAKE_V8.GRADIENT_ELEMENTS:
            low, high = self.box(handle, kind, geometry)
            to_square = square_map(mode, low, high)
            shell = self.gradient_shell(handle)
            # Inside by the margin: the box for shapes; the ellipse or half disc by its radius.
            unit_px = w / fw
            if kind == "shape":
                def inside(x, y):
                    return min(x - low[0], high[0] - x, y - low[1], high[1] - y) * unit_px > margin
            elif kind == "ellipse":
                e = geometry
                ox, oy, a, b, rot = e["o"][0] / UOR, e["o"][1] / UOR, e["a"] / UOR, e["b"] / UOR, e["rot"]

                def inside(x, y):
                    dx, dy = x - ox, y - oy
                    u = (dx * math.cos(rot) + dy * math.sin(rot)) / (a - margin / unit_px)
                    v = (-dx * math.sin(rot) + dy * math.cos(rot)) / (b - margin / unit_px)
                    return u * u + v * v < 1
            else:
                arc = geometry[1][1]
                ox, oy, r = arc["o"][0] / UOR, arc["o"][1] / UOR, arc["a"] / UOR

                def inside(x, y):
                    return (y - oy) * unit_px > margin and math.hypot(x - ox, y - oy) < r - margin / unit_px
            # The vertices that fall within a tenth of a pixel of a pixel's centre, where the
            # colour changes by at most 1.5 a pixel: the tenth then moves it by less than a sixth.
            # (Between the vertices, and at steeper ones, cairo's mesh rasterizer samples up to
            # a pixel away and lands 2 off the interpolation.)
            def rule_at(x, y):
                return rule_colour(mode, angle, flags, keys, *to_square(x, y))

            step = fw / w
            probes = []
            for (x, y, _), colour in zip(shell["verts"], shell["colours"]):
                X, Y = device(x, y)
                px, py = int(math.floor(X)), int(math.floor(Y))
                if math.hypot(X - px - 0.5, Y - py - 0.5) >= 0.1 or not inside(x, y):
                    continue
                slope = max(max(abs(a - b) for a, b in zip(rule_at(x + step, y), rule_at(x - step, y))),
                            max(abs(a - b) for a, b in zip(rule_at(x, y + step), rule_at(x, y - step)))) / 2
                if slope <= 1.5:
                    probes.append((px, py, rule_at(x, y)))
            self.assertGreaterEqual(len(probes), 12, "element %X" % handle)
            for n, (px, py, want) in enumerate(probes):
                got = pixel(px, py)
                # The first few through ImageMagick's own probe, all through its raw pixels.
                if n < 3:
                    self.assertEqual(probe(px, py), got)
                difference = max(abs(a - b) for a, b in zip(got, want))
                self.assertLessEqual(difference, 1,
                                     "element %X at pixel %d,%d: %s, the rule %s" % (handle, px, py, got, want))
                probed, worst = probed + 1, max(worst, difference)
        print("%d pixels probed on %d elements, at most %d off the rule" %
              (probed, len(MAKE_V8.GRADIENT_ELEMENTS), worst), file=sys.stderr)
        # Between the elements the page's background.
        background = (1, 2, 3)
        for x, y in ((55, 15), (115, 55), (25, 35)):
            self.assertEqual(pixel(*(int(v) for v in device(x, y))), background, (x, y))

    def test_svg_is_well_formed_and_holds_the_triangles(self):
        self.assertEqual(run("xmllint", "--noout", self.svg).returncode, 0)
        with open(self.svg) as f:
            svg = f.read()
        triangles = sum(len(s["faces"]) // 4 for shell in self.shells.values() for s in shell if s["colours"])
        # One filled path per triangle, in the mean colour of its corners.
        self.assertGreaterEqual(len(re.findall(r"<path ", svg)), triangles)

    @unittest.skipUnless(shutil.which("rsvg-convert"), "rsvg-convert is missing")
    def test_svg_rasterised_by_a_peer_looks_like_the_png(self):
        # librsvg anti-aliases each triangle on its own; without the edge strokes the seams along
        # shared edges let the dark page through (about a quarter of the page's pixels differ).
        size = run("identify", "-format", "%w %h", self.png).stdout.decode().split()
        peer = os.path.join(self.dir, "g-rsvg.png")
        r = run("rsvg-convert", "-w", size[0], "-h", size[1], self.svg, "-o", peer)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        r = run("compare", "-metric", "AE", "-fuzz", "10%", self.png, peer, "null:")
        differing = float(r.stderr.decode().split()[0])
        print("svg through rsvg-convert: %d of %d pixels differ by more than 10 %%" %
              (differing, int(size[0]) * int(size[1])), file=sys.stderr)
        self.assertLess(differing, 0.02 * int(size[0]) * int(size[1]))


class Bounded(unittest.TestCase):
    """Hostile designs drawn within a time and memory bound, each in a folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.look = os.environ.get("DGN_LOOK_DIR")
        if self.look:
            os.makedirs(self.look, exist_ok=True)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def draw_bounded(self, what, design, log, png):
        """The design drawn to the log and to the PNG under the memory bound and the hostile deadline:
        (result, stderr) of each, with its time and peak memory printed."""
        limit = None if sanitized() else MEMORY_MIB << 20
        # The deadline catches a drawing that does not end; sanitized code at -O0 takes several
        # times as long for the same work, more on a busy machine.
        deadline = HOSTILE_SECONDS * (4 if sanitized() else 1)

        def bound():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # The two drawings run side by side (the test's ctest PROCESSORS): both are started from
        # this thread, before any other runs, since a child's bound is set between fork and exec.
        children = []
        for option, path in (("--log", log), ("--png", png)):
            args = ["/usr/bin/time", "-f", "peak_kib=%M", INSPECT, "draw", option, path, design]
            out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
            children.append((option, args, out, err, time.monotonic(),
                             subprocess.Popen(args, stdout=out, stderr=err, preexec_fn=bound)))

        def finish(child):
            option, args, out, err, start, process = child
            try:
                process.wait(timeout=deadline)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            took = time.monotonic() - start
            with out, err:
                out.seek(0)
                err.seek(0)
                return option, took, subprocess.CompletedProcess(args, process.returncode, out.read(), err.read())

        with concurrent.futures.ThreadPoolExecutor(len(children)) as pool:
            finished = list(pool.map(finish, children))
        drawn = []
        for option, took, r in finished:
            stderr = r.stderr.decode()
            peak = int(re.search(r"peak_kib=(\d+)", stderr).group(1)) >> 10
            print("%s %s: %.1f s, peak %d MiB" % (what, option, took, peak), file=sys.stderr)
            drawn.append((r, stderr))
        return drawn

    def test_hostile_gradients_draw_in_bounds(self):
        design = os.path.join(FIXTURES, "gradients_hostile.dgn")
        log, png = os.path.join(self.dir, "hostile.gilog"), os.path.join(self.dir, "hostile.png")
        for r, stderr in self.draw_bounded("hostile gradients", design, log, png):
            self.assertEqual(r.returncode, 0, r.stderr)
            # The million-vertex boundary is skipped, told once; nothing else warns.
            warnings = [line for line in stderr.splitlines() if "warning" in line and "peak_kib" not in line]
            self.assertEqual(len(warnings), 1, stderr)
            self.assertIn("gradient fill", warnings[0])
        with open(log) as f:
            text = f.read()
        drawn = shells(text)
        coloured = {h for h, s in drawn.items() if any(x["colours"] for x in s)}
        # 65535 keys, the NaN angles (read as 0) and the plain one draw their gradients; the
        # million vertices draw as a plain shape.
        self.assertTrue({0xE01, 0xE02, 0xE03, 0xE06} <= coloured, sorted(coloured))
        self.assertNotIn(0xE04, coloured)
        self.assertIn("polygon n=1000001 ", text)
        for h in coloured:
            self.assertLess(drawn[h][0]["nv"], 1 << 22)
        if self.look:
            shutil.copy(png, os.path.join(self.look, "gradients_hostile.png"))

    def test_flooded_fills_stay_within_the_budget(self):
        # Combs of 19998 vertices whose teeth are a unit wide and the square long: the simplifier's
        # slivers split into hundreds of thousands of triangles each. Twelve of them once held
        # gigabytes; the drawing's budget refuses the fills past it, each named in a warning and
        # drawn as its outline.
        two = [(0.0, 0x0000FF), (1.0, 0x00FF00)]
        records = []
        for k in range(12):
            teeth = []
            for i in range(9999):
                x = 300000 * k + i * (100000.0 / 9999)
                teeth += [(x, 0.0), (x + 1.0, 100000.0)] if i % 2 == 0 else [(x, 100000.0), (x + 1.0, 0.0)]
            records += MAKE_V8.gradient_record(0xF000 + k, "shape", teeth, MAKE_V8.gradient_linkage(1, 0.0, 0, two))
        folder, design = os.path.join(self.dir, "flooded"), os.path.join(self.dir, "flooded.dgn")
        MAKE_V8.geometry_folder(folder, False, graphic=records)
        MAKE_V8.pack_folder(folder, design)
        log, png = os.path.join(self.dir, "flooded.gilog"), os.path.join(self.dir, "flooded.png")
        for r, stderr in self.draw_bounded("flooded gradients", design, log, png):
            self.assertEqual(r.returncode, 0, stderr)
            refused = re.findall(r"element h=(F0[0-9A-F]{2}) \(OdDgShape2d\): gradient fill not drawn: "
                                 r"Out of memory: [^\n]*budget, drawn as its outline", stderr)
            self.assertGreater(len(refused), 0, stderr)
            self.assertEqual(len(refused), len(set(refused)), stderr)
        with open(log) as f:
            text = f.read()
        drawn = shells(text)
        coloured = {h for h, s in drawn.items() if any(x["colours"] for x in s)}
        refused = {int(h, 16) for h in refused}
        # Every shape is drawn; a refused fill as its outline (the comb closed on its first point).
        for h in range(0xF000, 0xF00C):
            self.assertIn("draw OdDgShape2d h=%X " % h, text)
        self.assertFalse(coloured & refused)
        self.assertGreaterEqual(text.count("polygon n=19999 "), len(refused))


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
