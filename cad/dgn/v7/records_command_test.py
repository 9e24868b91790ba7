#!/usr/bin/python3
"""`dgn-inspect v7 records` as a program: files that are no V7 design fail with the reader's reason,
damaged designs are read with their repairs reported (one warning per kind, with the element's byte
offset) and status 4, sound designs (GDAL-made and the fuzz seeds) read with no word and status 0.

  records_command_test.py DGN_INSPECT CORPUS_DIR

Designs are built here with the fuzz corpus's builders, by `ogr2ogr -f DGN` and by `gsf createole`.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
CORPUS = None
DEADLINE = 60
mc = None  # the corpus builders, make_corpus.py beside the seeds


def inspect(*args):
    return subprocess.run([INSPECT] + list(args), capture_output=True, timeout=DEADLINE)


def with_words(element, words):
    """The element with its words to follow replaced."""
    return element[:2] + struct.pack("<H", words) + element[4:]


def raster_header(words):
    head = bytearray(mc.disp(87, 1, bytes(16)))
    head[36:40] = mc.long_(words)
    return bytes(head)


class Reasons(unittest.TestCase):
    """Files that are no V7 design: status 2, nothing on stdout, the reason on stderr."""

    def test_reasons(self):
        settings = mc.settings()
        cases = [
            ("empty", b"", "short file: "),
            ("three_bytes", b"\x08\x09\xfe", "short file: "),
            ("end_word_only", mc.END, "short file: "),
            ("end_words", mc.END * 2, "not a V7 design: "),
            ("no_settings", mc.line() + mc.line() + mc.END, "not a V7 design: "),
            ("cut_settings", settings[:100], "not a V7 design: "),
            ("settings_7fff", with_words(settings, 0x7FFF), "not a V7 design: "),
            ("settings_ffff", with_words(settings, 0xFFFF), "not a V7 design: "),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "ole")
            os.mkdir(folder)
            with open(os.path.join(folder, "Dgn~H"), "wb") as f:
                f.write(bytes(600))
            compound = os.path.join(tmp, "compound.dgn")
            subprocess.run(["gsf", "createole", compound, folder], check=True, capture_output=True)
            for name, data, reason in cases + [("compound", None, "not a V7 design: ")]:
                with self.subTest(name):
                    path = os.path.join(tmp, name + ".dgn")
                    if data is not None:
                        with open(path, "wb") as f:
                            f.write(data)
                    else:
                        path = compound
                    r = inspect("v7", "records", path)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertEqual(r.stdout, b"")
                    self.assertIn((reason + path + "\n").encode(), r.stderr)
                    self.assertTrue(r.stderr.splitlines()[-1].startswith(b"dgn-inspect: "), r.stderr)

    def test_missing_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "none.dgn")
            r = inspect("v7", "records", path)
            self.assertEqual(r.returncode, 2)
            self.assertTrue(r.stderr.startswith(("dgn-inspect: " + path + ": ").encode()), r.stderr)

    def test_usage(self):
        for args in (["v7"], ["v7", "records"], ["v7", "list", "x.dgn"], ["v7", "records", "a", "b"], ["cfb", "list"],
                     ["tree"]):
            with self.subTest(args):
                r = inspect(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"usage: dgn-inspect " + args[0].encode(), r.stderr)


class Repairs(unittest.TestCase):
    """Damaged designs: status 4, the records read, one warning per kind of repair on stderr."""

    CUT = "the element at byte %d runs past the end of the file"
    NO_END = "no end-of-design word, the file ends at byte %d"
    KEPT = "the element at byte %d could not be decoded: kept as read"
    DEEP = "the element at byte %d nests complex elements too deep"
    PAST = "the element at byte %d claims components past the end of the file"
    FEWER = "a complex element claims more components than follow; its components end before byte %d"

    def cases(self):
        s, ln = mc.settings(), mc.line()
        basic = s + ln + ln + ln + mc.END
        bad_map = mc.disp(5, 1)  # a colour table without its screen word
        chain = mc.disp(12, 1, mc.word(0) + mc.word(1), complex_=True)  # one component: the next chain
        nested = chain * 80 + mc.line(1, True)
        cell = bytearray(mc.cell([mc.line(7, True)]))
        cell[36:38] = mc.word(0xFFFF)
        # (name, bytes, records, {kind: offset of the first element it concerns})
        yield "truncated", basic[:-7], 3, {self.CUT: len(s) + 2 * len(ln)}
        yield "odd_byte", s + ln + b"\x03", 2, {self.CUT: len(s) + len(ln)}
        yield "header_cut", s + ln + ln[:3], 2, {self.CUT: len(s) + len(ln)}
        yield "no_end_word", s + ln + ln, 3, {self.NO_END: len(s) + 2 * len(ln)}
        for words in (0x7FFF, 0xFFFF):
            yield "words_%x" % words, s + ln + with_words(ln, words) + ln + ln + mc.END, 2, {self.CUT: len(s) + len(ln)}
            yield "deleted_words_%x" % words, s + ln + with_words(mc.line(deleted=True), words) + ln + mc.END, 2, \
                {self.CUT: len(s) + len(ln)}
        # Refused by their reader, kept as their bytes: told once, at the first.
        yield "bad_elements", s + ln + bad_map + ln + bad_map + mc.END, 5, {self.KEPT: len(s) + len(ln)}
        no_words = mc.word(mc.hw(3, 1)) + mc.word(0)  # a line without even its display header
        yield "lines_of_no_words", s + ln + no_words + no_words + ln + mc.END, 5, {self.KEPT: len(s) + len(ln)}
        # Past the depth the rest of the chains are read again from the top: three records.
        yield "nesting_bomb", s + nested + mc.END, 3, {self.DEEP: len(s) + 64 * len(chain)}
        yield "raster_ffffffff", s + raster_header(0xFFFFFFFF) + mc.disp(88, 1, bytes(12)) + ln + mc.END, 3, \
            {self.PAST: len(s)}
        yield "cell_ffff", s + bytes(cell) + mc.END, 2, {self.PAST: len(s)}
        # Chains and shapes claiming more components than follow: the components end at the first
        # element without the complex bit, which is read as its own (the corpus's complex.dgn
        # counts a deleted component among its three).
        shape = lambda n, parts: mc.disp(14, 2, mc.word(0) + mc.word(n)) + b"".join(parts)
        parts = [mc.line(2, True), mc.line(3, True, True), mc.line(4, True)]
        yield "deleted_counted", s + shape(3, parts) + mc.line(5) + mc.END, 3, \
            {self.FEWER: len(s) + len(shape(3, parts))}
        yield "chain_65535", s + shape(0xFFFF, parts[:1]) + ln + ln + mc.END, 4, \
            {self.FEWER: len(s) + len(shape(1, parts[:1]))}
        yield "chain_at_the_end", s + shape(40, parts[:1]) + mc.END, 2, {self.FEWER: len(s) + len(shape(1, parts[:1]))}
        yield "cut_and_no_end", s + bad_map + ln[:-2], 2, {self.KEPT: len(s), self.CUT: len(s) + len(bad_map)}

    def test_repairs(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data, records, kinds in self.cases():
                with self.subTest(name):
                    path = os.path.join(tmp, name + ".dgn")
                    with open(path, "wb") as f:
                        f.write(data)
                    r = inspect("v7", "records", path)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertTrue(r.stdout.startswith(b"records=%d " % records), r.stdout[:40])
                    lines = r.stderr.decode().splitlines()
                    self.assertEqual(len(lines), len(kinds), lines)
                    for kind, offset in kinds.items():
                        expected = "dgn-inspect: warning: V7 design repaired: " + kind % offset
                        self.assertEqual(sum(1 for l in lines if l.startswith(expected)), 1, (expected, lines))


class Sound(unittest.TestCase):
    """Sound designs: status 0, no word on stderr."""

    def check(self, path):
        r = inspect("v7", "records", path)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.startswith(b"records="))

    def test_seeds(self):
        for name in ("linkages.dgn", "linkages3d.dgn", "cell.dgn", "raster.dgn",
                     "settings_records.dgn"):
            with self.subTest(name):
                self.check(os.path.join(CORPUS, name))

    def test_gdal_designs(self):
        csv = ("WKT,id\n\"LINESTRING (0 0,10 10,20 0)\",1\n\"POLYGON ((0 0,5 0,5 5,0 5,0 0))\",2\n"
               "\"POINT (3 4)\",3\n\"MULTILINESTRING ((0 0,1 1),(2 2,3 3))\",4\n")
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "shapes.csv"), "w") as f:
                f.write(csv)
            for dims in ("2d", "3d"):
                with self.subTest(dims):
                    seed = "/usr/share/gdal/seed_%s.dgn" % dims
                    out = os.path.join(tmp, "shapes_%s.dgn" % dims)
                    subprocess.run(["ogr2ogr", "-f", "DGN", "-dsco", "SEED=" + seed, out, os.path.join(tmp, "shapes.csv")],
                                   check=True, capture_output=True, timeout=DEADLINE)
                    self.check(out)

    def test_gdal_seeds(self):
        # GDAL's 2D seed ends in an end-of-design word; its 3D seed ends at a block's end without one.
        self.check("/usr/share/gdal/seed_2d.dgn")
        r = inspect("v7", "records", "/usr/share/gdal/seed_3d.dgn")
        self.assertEqual(r.returncode, 4)
        self.assertEqual(r.stderr, b"dgn-inspect: warning: V7 design repaired: " + (Repairs.NO_END % 2048).encode() + b"\n")


if __name__ == "__main__":
    INSPECT, CORPUS = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.dirname(CORPUS))
    import make_corpus as mc  # noqa: E402
    unittest.main(argv=sys.argv[:1])
