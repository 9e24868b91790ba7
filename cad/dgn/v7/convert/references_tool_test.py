#!/usr/bin/env python3
"""dgn-inspect on the reference designs of v7_refs_gen.py as a user runs it: `references` lists
the host's two attachments with their names as stored ("plans\\plan.dgn" the full name, "plan.dgn"
the file name, found beside the host), the masks per view, scale, master origin, clip area and the
order's handles; `draw --png` shows the host's line, the plan through the 66/5 attachment and the
plan turned, halved and clipped through the 5/9 one with level 2 hidden in view 0 (pixels against
the positions worked out from the generator's values through the log's view); `v7 rewrite` keeps
what `ogrinfo -al` reports and every byte; the damaged designs load with status 4 and their
warning, the line after them listed by ogrinfo and converted; a climbing name stays unresolved,
and a design attaching itself is drawn once; the attachment's level symbology colours drawn, by
`export` and `draw --svg`, in a view that shows level symbology and only there.
Usage: references_tool_test.py DGN_INSPECT GENERATOR"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = sys.argv.pop(1) if len(sys.argv) > 1 else "dgn-inspect"
GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "v7_refs_gen.py"


def run(*args):
    r = subprocess.run([INSPECT, *args], capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def ogrinfo(path):
    out = subprocess.run(["ogrinfo", "-ro", "-al", path], capture_output=True, timeout=120, check=True)
    lines = out.stdout.decode().splitlines()
    for i, line in enumerate(lines):
        if path in line:
            return "\n".join(lines[i + 1:])
    return "\n".join(lines)


class Picture:
    """A PNG's pixels through ImageMagick, addressed in master units through the log's view."""

    def __init__(self, png, log):
        view = re.search(r"target=\(([-\d.e]+),([-\d.e]+),[-\d.e]+\) up=\S+ field=\(([-\d.e]+),([-\d.e]+)\)", log)
        self.tx, self.ty, self.fw, self.fh = (float(v) for v in view.groups())
        size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, check=True).stdout.split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        assert len(self.data) == self.w * self.h * 3

    def inked(self, x, y, r=2):
        """Whether a pixel within r of the drawing point is not the black background."""
        px = int(((x - self.tx) / self.fw + 0.5) * self.w)
        py = int((0.5 - (y - self.ty) / self.fh) * self.h)
        for j in range(py - r, py + r + 1):
            for i in range(px - r, px + r + 1):
                if 0 <= i < self.w and 0 <= j < self.h and any(self.data[(j * self.w + i) * 3:(j * self.w + i) * 3 + 3]):
                    return True
        return False


class V7ReferencesInspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run(["/usr/bin/python3", GENERATOR, cls.dir], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_references_lists_the_names_as_stored(self):
        rc, out, err = run("references", self.path("refhost.dgn"))
        self.assertEqual(rc, 0, err)
        attachments = re.findall(r'(?m)^attachment h=(\w+) file="([^"]*)" full="([^"]*)" model="" logical="([^"]*)" '
                                 r'resolved=(\S+)$', out)
        plan = self.path("plan.dgn")
        self.assertEqual([a[1:] for a in attachments],
                         [("plan.dgn", "plans\\plan.dgn", "PLAN", plan), ("plan.dgn", "", "", plan)], out)
        self.assertIn("scale=0.5 effective=0.5 nest=0 displayed=1 master=(5,0,0) reference=(0,0,0) clip=5 ", out)
        # The clip square of the record, 2 by 2 master units, where the host has it.
        self.assertAlmostEqual(float(re.search(r"clip_area=(\S+)", out).group(1)), 4.0, places=9)
        masks = out.split("attachment h=")[1]
        self.assertIn("level mask view=0 hides=2\n  level mask view=1 hides=3,4\n  level mask view=2 hides=\n", masks)
        # The order 2, 1 and the zero that ends it: the second attachment, the first, none.
        order = re.search(r"(?m)^order h=\w+ references=(\S+)$", out)
        self.assertEqual(order.group(1), "%s,%s,FFFFFFFFFFFFFFFF" % (attachments[1][0], attachments[0][0]))

    def test_the_host_draws_its_plan_twice(self):
        png, log = self.path("host.png"), self.path("host.gilog")
        # The 66/5 attachment's clip is the whole range, which is no clip and leaves nothing out.
        rc, _, err = run("draw", "--png", png, self.path("refhost.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertNotIn("beyond the drawable range", err)
        rc, _, err = run("draw", "--log", log, self.path("refhost.dgn"))
        self.assertEqual(rc, 0, err)
        with open(log) as f:
            picture = Picture(png, f.read())
        # The host's line (-3, -3) to (-1, -3); the plan as it is (66/5): (0, 0) to (2, 0) and
        # (0, 1) to (2, 1); the plan turned a quarter, halved and moved to (5, 0) (5/9): its level 1
        # line from (5, 0) to (5, 1), its level 2 line at x 4.5 hidden by the mask of view 0.
        for x, y in [(-2, -3), (1, 0), (1, 1), (5, 0.5)]:
            self.assertTrue(picture.inked(x, y), (x, y))
        for x, y in [(4.5, 0.5), (3, -2), (-2, 0)]:
            self.assertFalse(picture.inked(x, y), (x, y))

    def with_view0(self, name, flags):
        """A copy of refhost.dgn whose view 0 is set up over the whole drawing with the given V7 view
        flags, every level of the host on."""
        sys.path.insert(0, os.path.dirname(os.path.abspath(GENERATOR)))
        from make_v7 import long_, vax, word
        with open(self.path("refhost.dgn"), "rb") as f:
            data = bytearray(f.read())
        at = 46  # view 0 in the design settings element
        data[at:at + 2] = word(flags)
        data[at + 2:at + 10] = struct.pack("<Q", (1 << 64) - 1)
        data[at + 10:at + 34] = b"".join(long_(v) for v in [-40000, -40000, 0, 120000, 80000, 0])
        data[at + 34:at + 106] = b"".join(vax(v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def test_reference_level_symbology_shows_where_the_view_shows_level_symbology(self):
        # The 5/9 attachment overrides level 1 with colour 3 (red in the design's palette) and its
        # level 2 with colour 5, hidden in view 0 by the attachment's mask; the other lines are colour 1
        # (blue). The overrides are drawn only in a view whose level symbology flag (0x0400) is on.
        for flags, red, blue in ((0x0080 | 0x0400, 1, 3), (0x0080, 0, 4)):
            design = self.with_view0("levsym_%x.dgn" % flags, flags)
            for road in (("export", design, design + ".svg"), ("draw", "--svg", design + ".svg", design)):
                with self.subTest(flags=hex(flags), road=road[0]):
                    rc, _, err = run(*road)
                    self.assertEqual(rc, 0, err)
                    with open(design + ".svg") as f:
                        svg = f.read()
                    self.assertEqual(svg.count('stroke="#ff0000"'), red)
                    self.assertEqual(svg.count('stroke="#0000ff"'), blue)

    def test_rewrite_keeps_what_gdal_reads_and_every_byte(self):
        for name in ("refhost.dgn", "plan.dgn", "refs_clip_past_end.dgn", "refs_climbing.dgn"):
            with self.subTest(name=name):
                source, target = self.path(name), self.path("rewritten_" + name)
                rc, _, err = run("v7", "rewrite", source, target)
                self.assertIn(rc, (0, 4), err)
                self.assertEqual(ogrinfo(target), ogrinfo(source))
                with open(source, "rb") as a, open(target, "rb") as b:
                    original, rewritten = a.read(), b.read()
                self.assertEqual(rewritten[:len(original) - 2], original[:-2])
                self.assertEqual(len(rewritten) % 512, 0)

    def test_damaged_designs_are_bounded_and_told(self):
        cases = [("refs_clip_past_end.dgn", "clip point count 300 was bounded to the 2 points it holds"),
                 ("refs_clip_negative.dgn", "clip point count -4 was bounded to the 0 points it holds"),
                 ("refs_short.dgn", "a reference attachment cut short"),
                 ("refs_self.dgn", "a reference attachment names the design itself")]
        for name, warning in cases:
            with self.subTest(name=name):
                rc, out, err = run("load", self.path(name))
                self.assertEqual(rc, 4, err)
                self.assertIn(warning, err)
                self.assertIn("elements type=3 subtype=0 count=1", out)
                self.assertIn("elements type=100 subtype=0 count=1", out)
                self.assertIn("LINESTRING (0.5 -0.3,1.0 0.2)", ogrinfo(self.path(name)))
        # Drawn once: the attachment of the design itself stops at the design being drawn.
        rc, _, err = run("draw", "--log", self.path("self.gilog"), self.path("refs_self.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertEqual(err.count("already being drawn"), 1, err)

    def test_a_climbing_name_stays_unresolved(self):
        rc, out, err = run("references", self.path("refs_climbing.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertIn('file="x.dgn" full="..\\..\\x.dgn"', out)
        self.assertIn('resolved=unresolved why="unresolved"', out)
        # Its last part is looked for beside the design (and not found), then the whole name, which
        # the path policy refuses: one warning, the refusal.
        self.assertEqual(err.count("refused"), 1, err)
        self.assertNotIn("not found", err)


if __name__ == "__main__":
    unittest.main()
