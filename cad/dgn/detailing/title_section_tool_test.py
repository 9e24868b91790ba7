#!/usr/bin/python3
"""Title texts and section markers through dgn-inspect, as a user runs it, on the generator's
designs (detailing_gen.py TITLES: complete, missing and surplus components, 2D and 3D).

  title_section_tool_test.py DGN_INSPECT GENERATOR_DIR

`records --rewrite` writes every record back the same; `symbols` lists each symbol with its class
and texts; `draw` writes a log (each symbol drawn as its class), an SVG (xmllint reads it), a PDF
(pdfinfo reads it, pdftotext finds every title and section text) and a PNG with ink on each rule
the generator drew. With DGN_LOOK_DIR set the pictures are kept there for a person to look at.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = FIXTURES = DRAW = None

DESIGNS = (("detailing_titles.dgn", "2d"), ("detailing_titles3d.dgn", "3d"))


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def fixture(name):
    return os.path.join(FIXTURES, name)


def class_of(kind, dim):
    return ("OdDgTitleText" if kind == 2 else "OdDgSectionMarker") + dim


class TitlesAndSections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.look = os.environ.get("DGN_LOOK_DIR")
        if cls.look:
            os.makedirs(cls.look, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_records_rewrite_the_same(self):
        for design, _ in DESIGNS:
            r = run(INSPECT, "records", fixture(design), "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            verdicts = re.findall(r"rewrite (\w+)", r.stdout.decode())
            self.assertGreater(len(verdicts), 60, design)
            self.assertEqual(set(verdicts), {"same"}, design)

    def test_symbols_list_every_symbol(self):
        for design, dim in DESIGNS:
            r = run(INSPECT, "symbols", fixture(design))
            self.assertEqual(r.returncode, 0, r.stderr)
            text = r.stdout.decode()
            for handle, kind, _, _, _, texts in GEN.TITLES:
                m = re.search(r"(?m)^symbol h=%X class=(\S+) type=(\d) .*\n((?:    .*\n)*)" % handle, text)
                self.assertTrue(m, (design, hex(handle)))
                self.assertEqual(m.group(1), class_of(kind, dim))
                self.assertEqual(int(m.group(2)), kind)
                roles = 2 if kind == 2 else 4
                for i, t in enumerate(texts[:roles]):
                    self.assertIn('text %d "%s"' % (i + 1, t), m.group(3), (design, hex(handle)))
                # A surplus text node plays no role.
                for t in texts[roles:]:
                    self.assertNotIn('"%s"' % t, m.group(3))

    def test_drawn_symbols(self):
        for design, dim in DESIGNS:
            stem = "titles" + dim
            log, png, svg, pdf = (os.path.join(self.dir, stem + e) for e in (".gilog", ".png", ".svg", ".pdf"))
            for option, path in (("--log", log), ("--png", png), ("--svg", svg), ("--pdf", pdf)):
                r = run(INSPECT, "draw", option, path, fixture(design))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreater(os.path.getsize(path), 0)
            self.assertEqual(run("xmllint", "--noout", svg).returncode, 0)
            self.assertIn(b"Pages:", run("pdfinfo", pdf).stdout)
            words = run("pdftotext", pdf, "-").stdout.decode().split()
            for *_, texts in GEN.TITLES:
                for t in texts:
                    for word in t.split():
                        self.assertIn(word, words, (design, t))
            with open(log) as f:
                text = f.read()
            for handle, kind, *_ in GEN.TITLES:
                self.assertIn("  draw %s h=%X " % (class_of(kind, dim), handle), text)
            view, _ = DRAW.parse_log(text)
            v = DRAW.view_fields(view)
            w, h, data = DRAW.pixels(png)
            background = DRAW.rgb(v["background"])

            def ink(x, y, reach=2):
                px, py = DRAW.to_pixel(v, w, h, x, y)
                for yy in range(max(0, py - reach), min(h, py + reach + 1)):
                    for xx in range(max(0, px - reach), min(w, px + reach + 1)):
                        at = (yy * w + xx) * 3
                        if max(abs(data[at + i] - background[i]) for i in range(3)) > 40:
                            return True
                return False

            for handle, kind, (x, y), what, have, _ in GEN.TITLES:
                if have.get("line"):
                    self.assertTrue(ink(x + 15, y), (design, hex(handle)))
                if have.get("arc"):
                    self.assertTrue(ink(x + 25 - 2.5, y), (design, hex(handle)))
                # Below the symbol, clear of its texts: the background.
                self.assertFalse(ink(x + 15, y - 12, reach=0), (design, hex(handle)))
            if self.look:
                for path in (png, svg, pdf):
                    shutil.copy(path, os.path.join(self.look, os.path.basename(path)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    INSPECT, gen_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, gen_dir)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dumper"))
    import detailing_gen as GEN  # noqa: E402
    import draw_test as DRAW  # noqa: E402
    FIXTURES = tempfile.mkdtemp()
    try:
        GEN.make_titles(FIXTURES, tempfile.mkdtemp(dir=FIXTURES))
        unittest.main(argv=[sys.argv[0]], verbosity=2)
    finally:
        shutil.rmtree(FIXTURES)
