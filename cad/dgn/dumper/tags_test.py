#!/usr/bin/python3
"""dgn-inspect tags, records --rewrite and draw of the generator's tag designs, as a user runs them.

  tags_test.py DGN_INSPECT GENERATOR_DIR [CADRENDER]

tags.dgn: dgn-inspect tags lists the set with its five definitions and each tag with its set,
name, type and value as shcells_gen wrote them (a 16-bit text among them); every tag and set
record rewrites the same; the values appear in pdftotext of draw --pdf. tags_hostile.dgn: the set
stating 2^32 - 1 bytes, the set whose default claims 65535 bytes and the tag whose text claims
65535 bytes are kept as read (one warning each kind) and rewrite the same. With CADRENDER, the
service road: tags.dgn converted over HTTP is one A4 page fitted to the tags, every value in
pdftotext and the glyphs in the tags' colour on the design's near-black background.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
import cadrender_service  # noqa: E402
import v8_designs  # noqa: E402

INSPECT = GEN = CADRENDER = None


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


class Tags(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Copies of its designs in a folder of its own: the PDF is written beside them.
        cls.designs = v8_designs.Designs(GEN, copy=["tags.dgn", "tags_hostile.dgn"])
        cls.dir = cls.designs.folder
        sys.path.insert(0, GEN)
        import shcells_gen
        cls.gen = shcells_gen

    @classmethod
    def tearDownClass(cls):
        cls.designs.close()

    def design(self, name):
        return os.path.join(self.dir, name)

    def test_tags_lists_every_tag_with_its_set_name_and_value(self):
        r = run(INSPECT, "tags", self.design("tags.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        out = r.stdout.decode("utf-8")
        self.assertIn('set h=5000 name="Title" definitions=5\n', out)
        for ident, name, prompt, type_, _, _ in self.gen.TAG_DEFINITIONS:
            self.assertIn(f'definition id={ident} name="{name}" prompt="{prompt}" type={type_} ', out)
        names = {d[0]: d[1] for d in self.gen.TAG_DEFINITIONS}
        for handle, definition, type_, _, shown in self.gen.TAGS:
            self.assertIn(f'tag h={handle:X} set="Title" name="{names[definition]}" type={type_} value="{shown}"\n', out)

    def test_records_rewrite_the_same(self):
        for name in ("tags.dgn", "tags_hostile.dgn"):
            with self.subTest(name):
                out = run(INSPECT, "records", self.design(name), "--rewrite").stdout.decode()
                kinds = re.findall(r"type=(37|39) .*\n\s+(?:linkage .*\n\s+)*rewrite (\w+)", out)
                self.assertGreaterEqual(len(kinds), 3)
                self.assertEqual({k for k in kinds}, {("37", "same"), ("39", "same")}, kinds)
                self.assertNotIn("differs", out)

    def test_values_are_text_in_the_pdf(self):
        pdf = self.design("tags.pdf")
        r = run(INSPECT, "draw", "--pdf", pdf, self.design("tags.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        text = run("pdftotext", pdf, "-").stdout.decode("utf-8").split()
        for _, _, _, _, shown in self.gen.TAGS:
            self.assertIn(shown, text)

    def test_hostile_counts_are_kept_as_read(self):
        r = run(INSPECT, "tags", self.design("tags_hostile.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn('set h=5002 name="Huge" definitions=0 kept-as-read', out)
        self.assertIn('set h=5003 name="Claims" definitions=0 kept-as-read', out)
        self.assertIn("tag h=5201 kept-as-read", out)
        warnings = r.stderr.decode().splitlines()
        self.assertEqual(sorted(set(warnings)), [
            "dgn-inspect: warning: a tag definition set that does not read: kept as read",
            "dgn-inspect: warning: a tag definition set whose definitions do not read: kept as read",
            "dgn-inspect: warning: a tag element whose value does not read: kept as read"], warnings)


class ServiceRoad(unittest.TestCase):
    """Cadrender over HTTP on a port of its own, as the viewer's server asks it."""

    @classmethod
    def setUpClass(cls):
        if not CADRENDER:
            raise unittest.SkipTest("no Cadrender given")
        # A copy of its design in a folder of its own, the service's root: its pictures are
        # written there.
        cls.designs = v8_designs.Designs(GEN, copy=["tags.dgn"])
        cls.dir = cls.designs.folder
        sys.path.insert(0, GEN)
        import shcells_gen
        cls.gen = shcells_gen
        try:
            cls.child, cls.port = cadrender_service.start(CADRENDER, cls.dir)
        except RuntimeError:
            cls.designs.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cadrender_service.stop(cls.child)
        cls.designs.close()

    def convert(self, src, kind, dest):
        body = json.dumps({"data": {"src": src, "destFormat": kind, "pageNumber": 0, "dest": dest}}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/VCS/convert" % self.port, data=body, headers={
            "Zentrova-Parent-Name": "tags", "Zentrova-Parent-Pid": "1", "Zentrova-Parent-Taskid": "1"})
        with urllib.request.urlopen(request, timeout=120) as reply:
            return reply.status

    def test_tags_fill_an_a4_page_with_every_value_in_their_colour(self):
        pdf = os.path.join(self.dir, "tags_service.pdf")
        self.assertEqual(self.convert(os.path.join(self.dir, "tags.dgn"), "pdf", pdf), 200)
        info = run("pdfinfo", pdf).stdout.decode()
        self.assertRegex(info, r"Pages: +1\n")
        self.assertIn("595.276 x 841.89 pts (A4)", info)
        # A page fitted to something smaller than the tags shows a letter or two of the first.
        text = run("pdftotext", pdf, "-").stdout.decode("utf-8").split()
        for _, _, _, _, shown in self.gen.TAGS:
            self.assertIn(shown, text)
        # The glyphs in colour 3 of the design's table, (3, 9, 252), over its background (1, 2, 3),
        # as poppler paints them: a few thousand pixels of the 1.3 million of the page at 120 dpi.
        png = os.path.join(self.dir, "tags_service")
        self.assertEqual(run("pdftoppm", "-r", "120", "-png", "-singlefile", pdf, png).returncode, 0)
        # Pixels near the colour become white, all others (the paper's edge row too) black.
        out = run("convert", png + ".png", "-depth", "8", "-fuzz", "10%", "-fill", "black", "+opaque", "#0309fc",
                  "-fill", "white", "-opaque", "#0309fc", "-format", "%[fx:mean*w*h]", "info:-").stdout.decode()
        blue = float(out)
        self.assertGreater(blue, 1500)
        self.assertLess(blue, 200000)


def main():
    global INSPECT, GEN, CADRENDER
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    CADRENDER = sys.argv[3] if len(sys.argv) > 3 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
