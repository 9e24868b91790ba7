#!/usr/bin/python3
"""dgn-inspect records against the olefile walker on generated V8 designs.

  records_test.py DGN_INSPECT GENERATOR_DIR README

For every element record the header fields, 3D and complex flags, range, linkage ids and sizes and
X-attributes must be the walker's (our lines carry the class, the body size and the typed linkage
fields on top); with --rewrite every record must come back the same after normalising; the
README's example must show what the command prints. A design of 20,000 element chunks, each with
its X-attribute chunk, is listed by records and by linkages in well under a second or two.
"""

import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
README = None
FIXTURES = None
DEADLINE = 120


def run(args):
    return subprocess.run(args, capture_output=True, timeout=DEADLINE)


def sanitized():
    """A sanitizer build's checks make its times no measure of the command's."""
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def inspect(*args):
    return run([INSPECT, "records"] + list(args))


def walker(path):
    r = run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "records", path])
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return r.stdout.decode()


def comparable(output):
    """Our lines with what only the library knows taken off: classes, bodies, typed fields, and the
    component tree (indentation and counts)."""
    out = []
    for line in output.splitlines():
        if line.lstrip().startswith("rewrite "):
            continue
        line = re.sub(r" components=\d+ found=\d+( components-error=\d+)?$", "", line)
        line = re.sub(r"^ +(record )", r"  \1", line)
        line = re.sub(r"^ +((linkage|xattribute) )", r"    \1", line)
        line = re.sub(r" class=\S+( body=\d+)?", "", line)
        line = re.sub(r" extents=\S+", "", line)
        line = re.sub(r"^(    linkage id=\d+ size=\d+) .*$", r"\1", line)
        out.append(line)
    return "\n".join(out) + "\n"


def tree(output):
    """(depth, record index, stated, found, error) of every record line."""
    out = []
    for line in output.splitlines():
        m = re.match(r"^( *)  record (\d+) ", line)
        if not m:
            continue
        counts = re.search(r" components=(\d+) found=(\d+)(?: components-error=(\d+))?$", line)
        stated, found, error = (int(counts[1]), int(counts[2]), int(counts[3] or 0)) if counts else (None, None, 0)
        out.append((len(m[1]) // 2, int(m[2]), stated, found, error))
    return out


def fixture(name):
    return os.path.join(FIXTURES, name)


class Records(unittest.TestCase):
    def test_agrees_with_the_walker(self):
        # The container designs' chunks hold records that do not read and records past their
        # counts, the hostile one a header claiming 2^31 components: listed as far as they go,
        # told in warnings, exit 4.
        for name, status in (("records.dgn", 0), ("design.dgn", 4), ("v4.cfb", 4), ("complex.dgn", 0),
                             ("hostile_complex.dgn", 4), ("linkages.dgn", 0)):
            with self.subTest(name):
                ours = inspect(fixture(name))
                self.assertEqual(ours.returncode, status, ours.stderr)
                if status:
                    self.assertIn(b"warning: ", ours.stderr)
                self.assertEqual(comparable(ours.stdout.decode()), walker(fixture(name)))

    def test_every_record_rewrites_the_same(self):
        ours = inspect(fixture("records.dgn"), "--rewrite").stdout.decode()
        records = [line for line in ours.splitlines() if line.lstrip().startswith("record ")]
        rewrites = [line.strip() for line in ours.splitlines() if line.lstrip().startswith("rewrite ")]
        self.assertEqual(len(records), 16)
        self.assertEqual(rewrites, ["rewrite same"] * len(records))
        # A record the writer changes names the first byte that differs: bit 15 of the header
        # word of its thickness linkage, at 108 + 32 + 1.
        ours = inspect(fixture("rebuilt.dgn"), "--rewrite").stdout.decode()
        self.assertIn("    linkage id=22228 size=16 thickness=2\n    rewrite differs at 141\n", ours)

    def test_what_a_user_sees(self):
        ours = inspect(fixture("records.dgn")).stdout.decode()
        for pattern in [
            r"Dgn-Md/#000000/Dgn\^G/\$1 records=7",
            r"record 1 offset=156 size=196 type=3 level=65 3d=1 complex=0 range=-10,-20,-30,20,40,60 class=OdDgLine3d",
            r'linkage id=22226 size=24 string id=1 text="abc"',
            r"linkage id=22228 size=16 thickness=0.5",
            r"type=120 level=4660 .* class=OdDgProxyElement body=10",
            r"xattribute handler=1460207616 id=1 size=4 class=OdDgTrueColorXAttribute",
            r"type=12 level=64 3d=0 complex=1 .* class=OdDgComplexString",
            r"type=100 level=0 3d=0 complex=0 range=none class=OdDgReferenceAttachmentHeader",
            r"linkages=raw:36",
            r"Dgn\^Nm/\$1 records=6",
            r"type=97 .* class=OdDgViewGroup components=1 found=1",
            r"type=98 .* class=OdDgView\n",
            r"type=34 .* 3d=1 complex=1 .* class=OdDgSharedCellDefinition extents=- components=0",
            r"type=39 .* class=OdDgTagDefinitionSet\n",
        ]:
            self.assertRegex(ours, pattern)

    def test_extents_of_graphics_elements(self):
        # The drawn boxes against the generator's geometry worked out here: an ellipse by its
        # turned half-widths, an arc by its ends and the axis extremes its sweep passes, a line
        # string without its disconnect; a chain read without its components has none.
        def extents(path):
            out = {}
            for line in inspect(fixture(path)).stdout.decode().splitlines():
                m = re.search(r" record (\d+) .* class=(\S+) .*extents=(\S+)", line)
                if m:
                    box = None if m[3] == "-" else tuple(float(v) for v in m[3].split(","))
                    out.setdefault(m[2], []).append(box)
            return out

        def near(got, want, delta=1e-6):
            self.assertIsNotNone(got)
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, delta=delta)

        arcs = extents("arcs.dgn")
        a, b, phi, cx, cy = 15000, 8000, 0.3, 20000, 20000
        hx = math.hypot(a * math.cos(phi), b * math.sin(phi))
        hy = math.hypot(a * math.sin(phi), b * math.cos(phi))
        # An ellipse is measured as the curve itself (its extremes), not as its stroke points,
        # which would fall inside the true box by up to the chord deviation.
        ellipse = arcs["OdDgEllipse2d"][0]
        near(ellipse, (cx - hx, cy - hy, 0, cx + hx, cy + hy, 0), delta=1e-6)
        # 0 to 3/2 pi on axes 12000 and 9000 about (60000, 20000): through pi/2, pi and 3/2 pi.
        near(arcs["OdDgArc2d"][0], (60000 - 12000, 20000 - 9000, 0, 60000 + 12000, 20000 + 9000, 0))
        self.assertEqual(arcs["OdDgComplexShape"], [None])

        geometry = extents("geometry.dgn")
        near(geometry["OdDgLineString2d"][0], (10000, 20000, 0, 50000, 40000, 0))
        near(geometry["OdDgShape2d"][0], (60000, 40000, 0, 90000, 70000, 0))
        near(geometry["OdDgLine2d"][0], (10000, 10000, 0, 90000, 10000, 0))

    def test_complex_elements_as_trees(self):
        # Components stand under their header, the header's stated count beside the count found;
        # the records keep the walker's order.
        ours = inspect(fixture("complex.dgn"))
        self.assertEqual(ours.returncode, 0, ours.stderr)
        self.assertEqual(tree(ours.stdout.decode()), [
            (0, 0, 5, 5, 0),
            (1, 1, 3, 3, 0), (2, 2, None, None, 0), (2, 3, None, None, 0), (2, 4, None, None, 0),
            (1, 5, None, None, 0),
            (0, 6, 2, 2, 0), (1, 7, None, None, 0), (1, 8, None, None, 0),
            (0, 9, 4, 4, 0), (1, 10, None, None, 0), (1, 11, 2, 2, 0), (2, 12, None, None, 0),
            (2, 13, None, None, 0),
            (0, 14, None, None, 0),
        ])
        text = ours.stdout.decode()
        self.assertIn("  record 0 offset=16 size=260 type=2 level=64 3d=1 complex=1 range=0,0,0,10,10,0 "
                      "class=OdDgCellHeader3d extents=- components=5 found=5\n", text)
        self.assertIn("\n    record 1 offset=276 ", text)
        self.assertIn("\n      record 2 offset=536 ", text)
        # The cells carry whole bodies: nothing to warn of.
        self.assertEqual(ours.stderr, b"")
        # Rewritten records stand under their header too.
        rewritten = inspect(fixture("complex.dgn"), "--rewrite").stdout.decode()
        self.assertIn("      record 2 offset=536 ", rewritten)
        self.assertIn("\n        rewrite same\n", rewritten)

    def test_hostile_complex_headers(self):
        # A component that repeats its header's id holds nothing; a count of 2^31 holds what the
        # chunk has; a chain 10,000 deep stops nesting at 64. Quickly, and with a clear mark.
        ours = inspect(fixture("hostile_complex.dgn"))
        self.assertEqual(ours.returncode, 4, ours.stderr)
        self.assertIn(b"(a complex header claims more components than follow it)", ours.stderr)
        self.assertIn(b"(a complex header nested deeper than 64 or inside itself holds nothing)", ours.stderr)
        rows = tree(ours.stdout.decode())
        self.assertEqual(len(rows), 10006)
        self.assertEqual(rows[0], (0, 0, 2, 2, 0))
        self.assertEqual(rows[1], (1, 1, 1, 0, 5))
        self.assertEqual(rows[2], (1, 2, None, None, 0))
        self.assertEqual(rows[3], (0, 3, 2**31, 10002, 0))
        self.assertEqual(rows[5][:4], (1, 5, 10000, 10000))
        self.assertEqual(max(r[0] for r in rows), 64)
        deep = [r for r in rows if r[4]]
        self.assertEqual(deep[1], (64, 68, 9937, 0, 5))

    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(README, "records records.dgn")
        r = subprocess.run([INSPECT, "records", "records.dgn"], capture_output=True, text=True, timeout=DEADLINE,
                           cwd=FIXTURES)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([line for line in r.stdout.splitlines() if re.search(pattern, line)], expected)

    def test_many_chunk_pairs_in_linear_time(self):
        # Both commands pair each element chunk with the X-attribute chunk of its name; a scan of
        # the other block for each took about 8 s here (with the reader walking the mini stream
        # again for each small stream), by name and one walk a few tenths of a second. Written
        # through libgsf, whose writer is slow with many siblings (about 15 s).
        import gi
        gi.require_version("Gsf", "1")
        from gi.repository import Gsf
        sys.path.insert(0, GEN)
        import make_v8 as g
        pairs = 20000
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "pairs.dgn")
            ole = Gsf.OutfileMSOle.new(Gsf.OutputStdio.new(path))

            def put(parent, name, data):
                child = parent.new_child(name, False)
                child.write(data)
                child.close()

            put(ole, "Dgn~H", g.zip_chunk(bytes(range(20)), b"design file header" * 10))
            models = ole.new_child("Dgn-Md", True)
            model = models.new_child("#000000", True)
            put(model, "Dgn~Mh", g.zip_chunk(b"", b"model header" * 8))
            display = g.display_record(rng=(0, 0, 0, 100, 50, 0))
            body = struct.pack("<4d", 0.0, 0.0, 100.0, 50.0)
            for block, chunk in (("Dgn^G", lambda n: g.records_chunk(n, [g.element_record(
                    g.LINE, 0x1000, 64, 0x1000 + n, display=display, body=body)])),
                                 ("Dgn^GA", lambda n: g.xattr_chunk([g.xattr_set(
                                     0x1000 + n, [(0x12345678, 1, b"x%d" % n, False)])]))):
                storage = model.new_child(block, True)
                for n in range(1, pairs + 1):
                    put(storage, "$%d" % n, chunk(n))
                storage.close()
            model.close()
            models.close()
            ole.close()
            bound = 2.0 * (5 if sanitized() else 1)
            for command, line in (("records", r"    xattribute handler=305419896 id=1 size=\d+ class="),
                                  ("linkages", r"    xattribute handler=0x12345678 id=1 class=")):
                with self.subTest(command=command):
                    rc, out, err, seconds, _ = measured.run_measured([INSPECT, command, path], DEADLINE)
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(len([x for x in out.splitlines() if re.match(line, x)]), pairs)
                    self.assertLess(seconds, bound)

    def test_exit_codes(self):
        self.assertEqual(run([INSPECT, "records"]).returncode, 1)
        self.assertEqual(inspect(fixture("records.dgn"), "--other").returncode, 1)
        with tempfile.NamedTemporaryFile() as f:
            f.write(b"no compound file")
            f.flush()
            r = inspect(f.name)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"compound file error", r.stderr)


if __name__ == "__main__":
    INSPECT, GEN, README = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import measured
    import v8_designs
    # Read only: --rewrite compares in memory.
    with v8_designs.Designs(GEN, timeout=DEADLINE) as folder:
        FIXTURES = folder
        unittest.main(argv=[sys.argv[0], "-v"])
