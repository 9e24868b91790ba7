#!/usr/bin/python3
"""dgn-inspect on the tag designs of v7_tags_gen.py, as a program.

`tags` lists the merged set with its renamed definitions and each tag's definition and value (the
renames warned on stderr); `draw --log` draws the shown values and not the hidden one, and
`draw --pdf` makes a page (V7 fonts are strokes, so the PDF has no text layer for pdftotext);
`v7 rewrite` gives a whole number of 512-byte blocks that GDAL reads as it reads the original
(ogrinfo reports no tags, only the elements around them) and that `tags` lists the same; the
damaged designs convert with status 4, their repair told and the line after them kept; a tag and a
set cut inside their fixed fields are left out of the conversion and told, and `v7 rewrite` keeps
every element of their designs byte for byte; 3000 sets
of one name with 40 unnamed definitions each convert at once, stopping at the 65536 ids a V8 set
has.

usage: tags_tool_test.py DGN_INSPECT GENERATOR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

INSPECT = GENERATOR = None


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def ogrinfo(path):
    r = subprocess.run(["ogrinfo", "-ro", "-al", path], capture_output=True, timeout=120, check=True)
    # The first lines name the file.
    return [line for line in r.stdout.decode().splitlines() if not line.startswith(("INFO:", "      using"))]


def elements(path):
    """The design's elements up to its end-of-design word, as bytes (the type in byte 1)."""
    with open(path, "rb") as f:
        data = f.read()
    out, at = [], 0
    while at + 4 <= len(data) and data[at:at + 2] != b"\xff\xff":
        size = 4 + 2 * int.from_bytes(data[at + 2:at + 4], "little")
        out.append(data[at:at + size])
        at += size
    return out


class TagsTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dgn_v7_tags_tool_")
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_tags_lists_the_merged_set_and_each_value(self):
        rc, out, err = run("tags", self.path("tags2d.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertIn('name="PART" definitions=9', out)
        for name in ('name="Unnamed #1"', 'name="NAME #1 (duplicate name)" prompt="" type=1 default="x"',
                     'name="NAME #2 (duplicate name)"', 'name="COUNT" prompt="" type=1 default="7"'):
            self.assertIn(name, out)
        values = re.findall(r'tag h=\w+ set="PART" name="([^"]*)" type=(\d) value="([^"]*)"', out)
        self.assertEqual(values, [("NAME", "1", "Widget"), ("COUNT", "1", "42"), ("SERIAL", "3", "-7"),
                                  ("WEIGHT", "4", "3.25"), ("BLOB", "5", ""), ("COLOR", "1", "red")])
        self.assertEqual(err.count("a tag definition with empty name was renamed automatically"), 1)
        self.assertEqual(err.count("a tag definition with duplicate name was renamed automatically"), 2)

    def test_draw_shows_the_values(self):
        log = self.path("tags2d.gilog")
        rc, _, err = run("draw", "--log", log, self.path("tags2d.dgn"))
        self.assertEqual(rc, 0, err)
        with open(log) as f:
            drawn = re.findall(r'^\s*text pos=.* "([^"]*)"$', f.read(), re.M)
        self.assertEqual(drawn, ["Widget", "42", "3.25", "red"])  # -7 is hidden, BLOB empty
        pdf = self.path("tags2d.pdf")
        rc, _, err = run("draw", "--pdf", pdf, self.path("tags2d.dgn"))
        self.assertEqual(rc, 0, err)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, timeout=60, check=True).stdout.decode()
        self.assertRegex(info, r"Pages:\s+1")

    def test_rewrite_reads_as_the_original(self):
        for name in ("tags2d.dgn", "tags3d.dgn", "tags_binary_past.dgn", "tags_count_past.dgn"):
            with self.subTest(name):
                out = self.path("re_" + name)
                rc, _, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, 0, err)
                self.assertEqual(os.path.getsize(out) % 512, 0)
                self.assertEqual(ogrinfo(self.path(name)), ogrinfo(out))
                # The tags list the same, handles and all.
                self.assertEqual(run("tags", self.path(name))[1], run("tags", out)[1])

    def test_damaged_designs_are_told(self):
        cases = [
            ("tags_binary_past.dgn", "a tag value runs past its element: cut there", 1),
            ("tags_count_past.dgn", "a tag set counts more definitions than it holds", 1),
            ("tags_no_set.dgn", "a tag names no tag definition of the design (set 999, tag 1)", 0),
            ("tags_cut.dgn", "a tag element too short for its fields: left out", 0),
            ("tags_set_cut.dgn", "a tag set too short for its fields: left out", 0),
        ]
        for name, warning, tags in cases:
            with self.subTest(name):
                rc, out, err = run("tags", self.path(name))
                self.assertEqual(rc, 4, err)
                self.assertIn(warning, err)
                self.assertEqual(out.count("  tag h="), tags)
                rc, out, err = run("load", self.path(name))
                self.assertIn("elements type=3 subtype=0 count=1", out)

    def test_rewrite_keeps_cut_records_byte_for_byte(self):
        for name, kinds in (("tags_cut.dgn", [9, 66, 37, 3]), ("tags_set_cut.dgn", [9, 66, 3])):
            with self.subTest(name):
                out = self.path("re_" + name)
                rc, _, err = run("v7", "rewrite", self.path(name), out)
                self.assertEqual(rc, 0, err)
                before, after = elements(self.path(name)), elements(out)
                self.assertEqual([e[1] & 0x7F for e in before], kinds)
                self.assertEqual(after, before)
                rc, _, err = run("load", self.path(name))
                self.assertEqual(rc, 4, err)
                self.assertIn("too short for its fields: left out", err)

    def test_many_sets_of_one_name_convert_at_once(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(GENERATOR)))
        import make_v7
        import v7_tags_gen as g
        d = make_v7.Design(False)
        for k in range(3000):
            d.add(g.tag_set(d, b"SAME", [g.definition(b"", n, g.TEXT, b"") for n in range(40)], key=k))
        d.add(g.tag(d, 5, 3, g.TEXT, b"found", g.plain_origin((0, 0)), (0, 0)))
        path = self.path("many_sets.dgn")
        with open(path, "wb") as f:
            f.write(d.bytes())
        start = time.monotonic()
        rc, out, err = run("tags", path)
        self.assertLess(time.monotonic() - start, 30)
        self.assertEqual(rc, 4)
        self.assertEqual(out.splitlines()[0], 'set h=6D name="SAME" definitions=65536')  # ids 0 to 65535
        self.assertIn("a tag set with more definitions than ids: the rest left out", err)
        # The sixth set's fourth definition: renamed after the 203 empty names before it.
        self.assertEqual(out.splitlines()[-1], '  tag h=6E set="SAME" name="Unnamed #204" type=1 value="found"')


if __name__ == "__main__":
    INSPECT, GENERATOR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
