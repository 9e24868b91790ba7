#!/usr/bin/python3
"""Section clips through dgn-inspect, as a user runs it, on the generator's designs.

  section_clips_test.py DGN_INSPECT GENERATOR_DIR

`load` counts the clips (type 106, subtype 1) as the olefile walker counts them; `records
--rewrite` writes every record back the same; `symbols` lists each clip's fields as the
generator wrote them (its own table, in Python); `export` of a view whose clip volume is a clip
leaves out what lies before its front and behind its back depth as its crop flags ask, cutting
a line that runs through them where it crosses; `draw` shows the clips: the log holds the corner
marks and edges at the generator's corners, and pixel probes of the PNG find ink on each edge and
mark and the background inside the boxes; SVG and PDF are written and read by xmllint and
pdfinfo. Hostile designs load with a warning for a record cut short. With DGN_LOOK_DIR set the
pictures are kept there.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = FIXTURES = None
CLIPS_GEN = DRAW = None


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def fixture(name):
    return os.path.join(FIXTURES, name)


def walker_counts(path):
    out = run("/usr/bin/python3", os.path.join(GEN, "walker.py"), "counts", path).stdout.decode()
    return {(int(t), int(s)): int(n) for t, s, n in re.findall(r"(?m)^#\d+ type=(\d+) subtype=(\d+) count=(\d+)", out)}


def load_counts(stdout):
    counts, in_model = {}, False
    for line in stdout.splitlines():
        if line.startswith("model "):
            in_model = True
        elif line == "non-model":
            in_model = False
        m = re.match(r"  elements type=(\d+) subtype=(\d+) count=(\d+)", line)
        if m and in_model:
            counts[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
    return counts


class SectionClips(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_load_counts_clips_as_the_walker_does(self):
        for design, clips in (("section_clips.dgn", 5), ("section_clips_hostile.dgn", 5)):
            r = run(INSPECT, "load", fixture(design))
            self.assertIn(r.returncode, (0, 4), r.stderr)
            ours = load_counts(r.stdout.decode())
            self.assertEqual(ours, walker_counts(fixture(design)), design)
            self.assertEqual(ours.get((106, 1)), clips, design)

    def test_records_rewrite_the_same(self):
        for design in ("section_clips.dgn", "section_clips_hostile.dgn"):
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            clips = re.findall(r"type=106 .*class=(\S+)", text)
            self.assertEqual(clips, ["OdDgSectionClip"] * 5, design)
            verdicts = re.findall(r"rewrite (.*)", text)
            self.assertTrue(verdicts)
            self.assertEqual(set(verdicts), {"same"}, design)

    def test_listing_gives_the_generators_fields(self):
        r = run(INSPECT, "symbols", fixture("section_clips.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [l for l in r.stdout.decode().splitlines() if l.startswith("section clip ")]
        self.assertEqual(len(lines), len(CLIPS_GEN.CLIPS))
        # In master units, as the load brings every element to them.
        for line, (name, origin, rotation, distances, length, flags, _, _) in zip(lines, CLIPS_GEN.CLIPS):
            m = re.match(r'section clip h=[0-9A-F]+ model=0 name="([^"]*)" origin=(\S+) rotation=(\S+) '
                         r'distances=(\S+) length=(\S+) flags=([01]{7})$', line)
            self.assertTrue(m, line)
            self.assertEqual(m.group(1), name or "")
            close = lambda got, want: self.assertTrue(all(abs(a - b) < 1e-6 for a, b in zip(got, want)), line)
            close([float(v) for v in m.group(2).split(",")], origin)
            close([float(v) for v in m.group(3).split(",")], [v for row in rotation for v in row])
            close([float(v) for v in m.group(4).split(",")], distances)
            close([float(m.group(5))], [length])
            self.assertEqual(m.group(6), "".join("1" if flags >> b & 1 else "0" for b in range(7)))

    def test_hostile_designs_load_with_warnings(self):
        r = run(INSPECT, "symbols", fixture("section_clips_hostile.dgn"))
        self.assertIn(r.returncode, (0, 4), r.stderr)
        self.assertEqual(len([l for l in r.stdout.decode().splitlines() if l.startswith("section clip ")]), 5)
        err = r.stderr.decode()
        self.assertIn("shorter than 112 bytes", err)
        self.assertIn("shorter than 48 bytes", err)
        # A set whose record claims bytes past the set: refused as any damaged set is.
        r = run(INSPECT, "symbols", fixture("section_clips_lost_set.dgn"))
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("Invalid record", r.stderr.decode())

    def test_drawn_clips_show_marks_and_edges(self):
        log, png, svg, pdf = self.out("c.gilog"), self.out("c.png"), self.out("c.svg"), self.out("c.pdf")
        for option, path in (("--log", log), ("--png", png), ("--svg", svg), ("--pdf", pdf)):
            r = run(INSPECT, "draw", option, path, fixture("section_clips.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            # The clips drew: no warning counts them as left out.
            self.assertNotIn(b"not drawn", r.stderr)
        self.assertEqual(run("xmllint", "--noout", svg).returncode, 0)
        self.assertIn(b"Pages:", run("pdfinfo", pdf).stdout)
        with open(log) as f:
            text = f.read()
        view, _ = DRAW.parse_log(text)
        clips = []
        for line in text.splitlines():
            if re.match(r"  draw OdDgSectionClip ", line):
                clips.append({"points": []})
            elif clips and line.startswith("  draw "):
                break
            m = re.match(r"    polyline n=2 normal=\([^)]*\) marker=-1 \(([^)]*)\) \(([^)]*)\)$", line)
            if m and clips:
                clips[-1]["points"].append([tuple(float(v) for v in g.split(",")) for g in m.groups()])
        self.assertEqual(len(clips), len(CLIPS_GEN.CLIPS))
        v = DRAW.view_fields(view)
        w, h, data = DRAW.pixels(png)
        background = DRAW.rgb(v["background"])

        def ink(px, py, reach=2):
            for yy in range(max(0, py - reach), min(h, py + reach + 1)):
                for xx in range(max(0, px - reach), min(w, px + reach + 1)):
                    at = (yy * w + xx) * 3
                    if max(abs(data[at + i] - background[i]) for i in range(3)) > 40:
                        return True
            return False

        for e, (name, origin, rotation, distances, length, *_rest) in zip(clips, CLIPS_GEN.CLIPS):
            corners = CLIPS_GEN.corners(origin, rotation, distances, length)
            # Twelve two-point polylines: eight marks, then four edges; every end on the rectangle.
            self.assertEqual(len(e["points"]), 12, name)
            self.assertTrue(all(len(p) == 2 for p in e["points"]), name)
            side = min(abs(length), abs(distances[0] - distances[1]))
            for k, (a, b) in enumerate(e["points"][:8]):
                corner = corners[k // 2]
                self.assertLess(math.dist(a, corner), 1e-9, (name, k))
                self.assertAlmostEqual(math.dist(a, b), side / 10, delta=1e-9)
            # Ink on each edge's middle and near each corner; the box's middle is background
            # unless another clip's edge passes there.
            for i in range(4):
                p, q = corners[i], corners[(i + 1) % 4]
                mid = DRAW.to_pixel(v, w, h, (p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
                near = DRAW.to_pixel(v, w, h, p[0] + (q[0] - p[0]) * 0.03, p[1] + (q[1] - p[1]) * 0.03)
                if rotation[2][2] > 0.99:  # seen from above, the rectangle is not edge on
                    self.assertTrue(ink(*mid), (name, i, mid))
                    self.assertTrue(ink(*near), (name, i, near))
            if rotation[2][2] > 0.99:
                cx = sum(c[0] for c in corners) / 4
                cy = sum(c[1] for c in corners) / 4
                px, py = DRAW.to_pixel(v, w, h, cx, cy)
                self.assertFalse(ink(px, py, reach=0), (name, px, py))
        if self.look:
            for path in (png, svg, pdf):
                shutil.copy(path, os.path.join(self.look, "section_clips" + os.path.splitext(path)[1]))

    def test_export_keeps_what_lies_between_the_depths(self):
        def strokes(design):
            svg = self.out(os.path.basename(design) + ".svg")
            r = run(INSPECT, "export", design, svg)
            self.assertEqual(r.returncode, 0, r.stderr)
            found = {}
            with open(svg) as f:
                for colour, x0, x1 in re.findall(r'stroke="#([0-9a-f]{6})"[^>]*d="M([-\d.]+) [-\d.]+ L([-\d.]+) [-\d.]+"',
                                                 f.read()):
                    found.setdefault(colour, []).append(sorted((float(x0), float(x1))))
            return found

        def hex_of(colour):
            return "%02x%02x%02x" % CLIPS_GEN.v8.color_table_entry(colour)

        tmp = tempfile.mkdtemp(dir=self.dir)
        plain = strokes(CLIPS_GEN.write_depths_design(self.dir, tmp, 0))
        # Page x from model x, by the first line's ends in the view that clips nothing.
        (p0, p1), = plain[hex_of(CLIPS_GEN.DEPTH_LINES[0][0])]
        a0, a1 = CLIPS_GEN.DEPTH_LINES[0][1][0], CLIPS_GEN.DEPTH_LINES[0][2][0]
        page_x = lambda x: p0 + (x - a0) * (p1 - p0) / (a1 - a0)  # noqa: E731
        front, back = -CLIPS_GEN.DEPTH_DISTANCES[2], -CLIPS_GEN.DEPTH_DISTANCES[3]
        for flags in (0, 1, 2, 3):
            found = strokes(CLIPS_GEN.write_depths_design(self.dir, tmp, flags))
            for colour, a, b in CLIPS_GEN.DEPTH_LINES:
                t0, t1 = 0.0, 1.0
                for on, bound, upper in ((flags & 1, front, True), (flags & 2, back, False)):
                    if not on:
                        continue
                    if a[2] == b[2]:
                        if (a[2] > bound) if upper else (a[2] < bound):
                            t0, t1 = 1.0, 0.0
                        continue
                    t = (bound - a[2]) / (b[2] - a[2])
                    if (b[2] > a[2]) == upper:
                        t1 = min(t1, t)
                    else:
                        t0 = max(t0, t)
                drawn = found.get(hex_of(colour), [])
                if t0 > t1:
                    self.assertEqual(drawn, [], (flags, colour))
                    continue
                self.assertEqual(len(drawn), 1, (flags, colour, drawn))
                want = sorted(page_x(a[0] + t * (b[0] - a[0])) for t in (t0, t1))
                self.assertAlmostEqual(drawn[0][0], want[0], delta=0.05, msg=(flags, colour))
                self.assertAlmostEqual(drawn[0][1], want[1], delta=0.05, msg=(flags, colour))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import section_clips_gen as CLIPS_GEN  # noqa: E402
    import draw_test as DRAW  # noqa: E402
    FIXTURES = tempfile.mkdtemp()
    try:
        CLIPS_GEN.make_section_clips(FIXTURES, tempfile.mkdtemp(dir=FIXTURES))
        unittest.main(argv=[sys.argv[0]], verbosity=2)
    finally:
        shutil.rmtree(FIXTURES)
