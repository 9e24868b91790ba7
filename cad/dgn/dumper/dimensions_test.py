#!/usr/bin/python3
"""dgn-inspect dimensions on the generated dimension designs, as a user runs it.

  dimensions_test.py DGN_INSPECT GENERATOR_DIR

Every dimension must come out with the class of its kind, the fixed part, points, texts and option
frames the olefile walker decodes from the same bytes (dims_walk.py, which shares no code with the
library) and the points, texts and option types of the generator's own tables; every record
rewrites byte for byte; hostile bodies are kept as read and the line behind them still loads.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
FIXTURES = None


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=60)


def walker(name):
    r = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "dimensions", name],
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.decode().splitlines()


class Dimensions(unittest.TestCase):
    def listing(self, name):
        r = run("dimensions", os.path.join(FIXTURES, name))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_fixed_parts_points_and_frames_agree_with_the_walker(self):
        for name in ("dims.dgn", "dims3d.dgn"):
            with self.subTest(name):
                lines = self.listing(name)
                ours = [re.sub(r" class=OdDgDim\w+$", "", l) if l.startswith("dimension ") else l
                        for l in lines if not l.startswith(("  linkage ", "  text "))]
                self.assertEqual(ours, walker(os.path.join(FIXTURES, name)))

    def test_every_kind_as_the_generator_wrote_it(self):
        for name, is3d in (("dims.dgn", False), ("dims3d.dgn", True)):
            with self.subTest(name):
                dims, current = [], None
                for l in self.listing(name):
                    if l.startswith("dimension "):
                        current = {"head": l, "points": [], "options": []}
                        dims.append(current)
                    elif l.startswith("  point "):
                        current["points"].append(l)
                    elif l.startswith("  option "):
                        current["options"].append(l)
                cases = dims_gen.dimension_cases(is3d)
                self.assertEqual(len(dims), len(cases))
                for d, (kind, pts, types, blocks, _) in zip(dims, cases):
                    self.assertIn(" kind=%d class=%s" % (kind, dims_gen.KIND_CLASSES[kind]), d["head"])
                    self.assertEqual(len(d["points"]), len(pts))
                    for line, (loc, _, _, flags, _, texts) in zip(d["points"], pts):
                        want = ",".join('%d:"%s"' % (n, texts[n]) for n in sorted(texts))
                        self.assertTrue(line.endswith(" texts=" + want), (line, want))
                        self.assertIn(" location=%s," % ("%.17g" % loc[0]), line)
                        # Bit 15 comes through as stored.
                        self.assertEqual(int(line.split(" flags=")[1].split()[0], 16) & 0x8000, flags & 0x8000)
                    got = [int(o.split("type=")[1].split()[0]) for o in d["options"]]
                    kept = [b[1] for b in blocks[len(types):]]
                    self.assertEqual(got, types + kept)
                    for o in d["options"][:len(types)]:
                        t = int(o.split("type=")[1].split()[0])
                        self.assertTrue(o.endswith("class=" + dims_gen.OPTION_CLASSES[t]), o)
                    for o in d["options"][len(types):]:
                        self.assertIn("class=kept", o)

    def test_dimension_linkages_as_the_generator_wrote_them(self):
        for name in ("dims.dgn", "dims3d.dgn"):
            with self.subTest(name):
                per_dimension = []
                for l in self.listing(name):
                    if l.startswith("dimension "):
                        per_dimension.append([])
                    elif l.startswith("  linkage "):
                        per_dimension[-1].append(l.split(" ", 4)[4])
                want = [[text for _, text in dims_gen.dimension_linkage_table(i)] for i in range(len(per_dimension))]
                self.assertEqual(per_dimension, want)
                # Every type the creator knows is there.
                seen = {t.split()[0] for d in per_dimension for t in d}
                self.assertEqual(seen, {"dimension_type=%d" % t for t in (0, 1, 2, 3, 5, 6)})
                # dgn-inspect linkages prints the same fields.
                r = run("linkages", os.path.join(FIXTURES, name))
                self.assertEqual(r.returncode, 0, r.stderr)
                listed = [l.split(" class=", 1)[1].split(" ", 1)[1] for l in r.stdout.decode().splitlines()
                          if "linkage id=22238 " in l]
                self.assertEqual(listed, [t for d in want for t in d])

    def test_records_rewrite_the_same(self):
        for name in ("dims.dgn", "dims3d.dgn", "dims_hostile.dgn"):
            with self.subTest(name):
                r = run("records", os.path.join(FIXTURES, name), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                self.assertNotIn("rewrite differs", text)
                self.assertEqual(text.count("rewrite same"), text.count("  record "))
                self.assertIn("class=OdDgDimNote" if name != "dims_hostile.dgn" else "class=OdDgLine2d", text)

    def test_hostile_bodies_are_kept_and_the_rest_loads(self):
        lines = self.listing("dims_hostile.dgn")
        self.assertEqual(len(lines), len(dims_gen.hostile_bodies()))
        for l in lines:
            self.assertTrue(l.endswith(" kept-raw"), l)
        r = run("load", os.path.join(FIXTURES, "dims_hostile.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("elements type=33 subtype=1 count=5", r.stdout.decode())

    def test_texts_as_the_generator_formats_them(self):
        # Each segment's text: the class the factory picks, the value and every part's strings,
        # equal to what the generator's table formats with Python's own formatting.
        lines = self.listing("dims_text.dgn")
        texts = [l for l in lines if l.startswith("  text ")]
        self.assertEqual(texts, dims_gen.text_lines())
        self.assertNotIn("nan", "\n".join(texts).lower())
        # Every one-unit class is there.
        self.assertEqual({int(t.split("kind=")[1].split()[0]) for t in texts}, {4, 5, 6, 7})
        # The same under a German locale: numbers are written without it.
        env = dict(os.environ, LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
        r = subprocess.run([INSPECT, "dimensions", os.path.join(FIXTURES, "dims_text.dgn")], capture_output=True,
                           timeout=60, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([l for l in r.stdout.decode().splitlines() if l.startswith("  text ")], texts)

    def test_other_kinds_list_the_texts_their_drawing_draws(self):
        # Radii, ordinates, notes, label lines and angles are measured by their own drawing: the
        # listing gives the strings the drawing draws, in its order, as draw --log records them.
        firsts = {"dims_radial.dgn": ["8", "9", "10", "11"], "dims_ordinate.dgn": ["0", "3", "5"],
                  "dims_note.dgn": ["Landing", "Left", "Curved"], "dims_angular.dgn": ["90%%d", "31.42", "45%%d"]}
        for name, first in firsts.items():
            with self.subTest(name):
                listed = [re.match(r'  text drawn=\d+ value="(.*)"$', l).group(1)
                          for l in self.listing(name) if l.startswith("  text ")]
                self.assertEqual(listed[:len(first)], first)
                with tempfile.TemporaryDirectory() as tmp:
                    log = os.path.join(tmp, "drawn.gilog")
                    r = run("draw", "--log", log, os.path.join(FIXTURES, name))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(log, encoding="utf-8") as f:
                        drawn = [re.search(r'"(.*)"$', l).group(1) for l in f if re.match(r"\s+text pos=", l)]
                self.assertEqual(listed, drawn)

    def test_usage(self):
        self.assertEqual(run("dimensions").returncode, 1)
        self.assertEqual(run("dimensions", os.path.join(FIXTURES, "missing.dgn")).returncode, 2)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        import dims_gen
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_dimensions(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
