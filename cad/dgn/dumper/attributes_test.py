#!/usr/bin/python3
"""dgn-inspect attributes on a generated design, as a user runs it.

  attributes_test.py DGN_INSPECT GENERATOR_DIR

Each line of the generator's ATTRIBUTE_LINES must come out with the colour, weight, fill and
transparency its own symbology and its level (the generator's LEVELS table) give, and each
element's colour and weight must agree with what `dgn-inspect levels` lists for its level.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None

BY_LEVEL, BY_CELL = 0xFFFFFFFF, 0xFFFFFFFE


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=60)


def fields(line):
    """The element line as {trait: value}, with the leading words as keys too."""
    head, _, sets = line.partition(" layer ")
    out = dict(word.split("=", 1) for word in head.split()[1:])
    for item in ("layer " + sets).split("; "):
        key, _, value = item.partition(" ")
        out[key] = value
    return out


def expected(make_v8, handle, level_entry, color, weight, style, fill, transparency, props):
    levels = {entry: (c, w) for entry, _, _, c, _, w, *_ in make_v8.LEVELS}
    level = levels.get(level_entry)
    want = {}
    if color == BY_CELL:
        color = 0
    if color == BY_LEVEL:
        color = level[0] if level else None
    if color is not None:
        want["trueColor"] = "C7:%X" % (color & 0xFF if color >= 256 else color)
    if weight == BY_CELL:
        weight = 0
    if weight == BY_LEVEL:
        weight = level[1] if level else None
    if weight is not None:
        want["lineWeight"] = str(weight)
    if fill is not None:
        want["secondaryTrueColor"] = "C7:%X" % fill
        want["drawFlags"] = "0x8000"
    alpha = 255 if transparency is None else int((1 - transparency) * 255)
    want["transparency"] = "0x%X" % (0x02000000 | alpha)
    want["invisible"] = props & 0x80 != 0
    return want


class Attributes(unittest.TestCase):
    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md"), "attributes attributes.dgn")
        out = run("attributes", os.path.join(FIXTURES, "attributes.dgn")).stdout.decode()
        self.assertEqual([l for l in out.splitlines() if re.search(pattern, l)], expected)

    def test_each_line_as_its_level_and_its_own_symbology_give(self):
        import make_v8
        r = run("attributes", os.path.join(FIXTURES, "attributes.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[0], 'model number=0 name="Design"')
        elements = [fields(line) for line in lines[1:]]
        self.assertEqual([int(e["h"], 16) for e in elements], [row[0] for row in make_v8.ATTRIBUTE_LINES])
        for row, got in zip(make_v8.ATTRIBUTE_LINES, elements):
            with self.subTest(handle=hex(row[0])):
                want = expected(make_v8, *row)
                invisible = want.pop("invisible")
                self.assertEqual("invisible" in got, invisible)
                for key, value in want.items():
                    self.assertEqual(got.get(key), value, key)
                for key in ("trueColor", "lineWeight", "secondaryTrueColor"):
                    if key not in want:
                        self.assertNotIn(key, got)

    def test_an_element_agrees_with_the_levels_listing(self):
        path = os.path.join(FIXTURES, "attributes.dgn")
        levels = {}
        for line in run("levels", path).stdout.decode().splitlines():
            if line.startswith("level "):
                f = dict(w.split("=", 1) for w in line.split() if "=" in w and not w.startswith('name'))
                levels[f["entry"]] = f
        first = fields(run("attributes", path).stdout.decode().splitlines()[1])  # all by level
        level = levels[first["level"]]
        self.assertEqual(first["trueColor"], "C7:%X" % int(level["color"]))
        self.assertEqual(first["lineWeight"], level["weight"])

    def test_usage_and_a_missing_model(self):
        path = os.path.join(FIXTURES, "attributes.dgn")
        self.assertEqual(run("attributes").returncode, 1)
        r = run("attributes", path, "No such model")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"no model", r.stderr)
        self.assertEqual(run("attributes", path, "Design").stdout, run("attributes", path, "0").stdout)
        self.assertEqual(run("attributes", os.path.join(FIXTURES, "missing.dgn")).returncode, 2)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_attributes(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
