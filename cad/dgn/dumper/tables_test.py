#!/usr/bin/python3
"""dgn-inspect on the generated periphery design, as a user runs it.

  tables_test.py DGN_INSPECT GENERATOR_DIR

`tables` must list each level filter, environment, template parameter, link set, colour book,
named group, dictionary and application record and ACS as periphery_gen.py wrote them; the
template's parameters, encoded by the generator's own binary XML writer, must decode to its
entries; `records --rewrite` must write every record back byte for byte; the hostile design must
load, list and rewrite within the time limit, its damage kept and warned about; `draw --png` must
draw the named groups' member lines.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
OUT = None


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=120, text=True, encoding="latin-1")


class Tables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.design = os.path.join(OUT, "periphery", "periphery.dgn")
        cls.hostile = os.path.join(OUT, "periphery", "hostile.dgn")
        cls.listing = run("tables", cls.design)

    def test_lists_what_the_generator_wrote(self):
        r = self.listing
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        for i, t, n in pg.FILTER_DEFINITIONS:
            self.assertIn('definition id=%d name="%s" type=%d' % (i, n, t), out)
        for h, entry, name, expressions in pg.FILTERS:
            self.assertIn('filter entry=%d name="%s" members=%d' % (entry, name, len(pg.FILTER_DEFINITIONS)), out)
        self.assertIn('level-name = "Wall*"', out)
        self.assertIn('environment name="Dusk" enabled=1 background=1 mode=1 image="sky.jpg" fog=0 type=2 '
                      'color=8000FF density=0.500000 gradient_sky=2.000000', out)
        self.assertIn('colour name="Brick" rgb=180,60,40', out)
        self.assertIn('template h=670 class=OdDgElementTemplate name="Wall template"', out)
        self.assertIn('link set h=680 class=OdDgLinkSet nodes=%d' % len(pg.LINK_NODES), out)
        self.assertIn('dictionary record name="first line" target=C01', out)
        self.assertIn('application name="Periphery App" data=8 bytes', out)
        self.assertIn('acs h=640 name="Site" description="survey grid" type=1 origin=5.000000,6.000000,7.000000 '
                      'x_axis=0.000000,-1.000000,0.000000', out)
        for handle, name, second, flags, members in pg.GROUPS:
            self.assertIn('named group h=%X name="%s" second="%s"' % (handle, name, second), out)
            block = out.split('named group h=%X ' % handle)[1].split("\n")
            listed = []
            for line in block[1:]:
                if not line.startswith("  member"):
                    break
                listed.append(re.match(r"  member path=(\S+)", line).group(1))
            written = sorted(members, key=lambda m: {1: 0, 2: 1}.get(len(m[0]), 2))
            self.assertEqual(listed, [",".join("%X" % h for h in p) or "-" for p, _ in written])

    def test_link_set_tree_as_written(self):
        # The tree from the generator's own table: kinds by handler text, folders by child ids.
        kinds = {"LinkFolder": 1, "FileLink": 2, "ModelLink": 3, "RegionLink": 4, "PDFRegion": 5,
                 "ExcelSheet": 6, "WordHeading": 7, "WordRegion": 8, "URLLink": 9}
        by_id = {n[0]: n for n in pg.LINK_NODES}
        root = min(pg.LINK_NODES, key=lambda n: n[1])
        want = ['  links name="%s" top=%d' % (root[3], len(root[4]))]

        def walk(ids, depth):
            for i in ids:
                _, _, handler, name, children, data = by_id[i]
                pad = "  " * depth
                if children is not None:
                    want.append('%snode kind=1 name="%s" children=%d' % (pad, name, len(children)))
                    walk(children, depth + 1)
                    continue
                kind = kinds.get(handler, 0)
                want.append('%snode kind=%d name="%s" target=' % (pad, kind, name))
        walk(root[4], 2)
        block = self.listing.stdout.split("link set h=680 ")[1].splitlines()[1:1 + len(want)]
        self.assertEqual([l.split("target=")[0] + ("target=" if "target=" in l else "") for l in block], want)
        self.assertIn('node kind=9 name="Site" target="http://example.org/?a=1&b=2"', self.listing.stdout)
        self.assertIn('node kind=4 name="North view" target="C:/p/a.dgn#Default#North"', self.listing.stdout)
        self.assertIn('node kind=0 name="Odd" target="handler Scanner"', self.listing.stdout)
        # Every node text the generator wrote is XML that xmllint reads.
        with tempfile.TemporaryDirectory() as tmp:
            for i, *rest in pg.LINK_NODES:
                path = os.path.join(tmp, "node%d.xml" % i)
                with open(path, "w") as f:
                    f.write(pg.link_node_xml(*rest))
                r = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_binary_xml_decodes_to_the_generator_entries(self):
        lines = self.listing.stdout.split("parameters root=")[1].splitlines()[1:1 + len(pg.TEMPLATE_ENTRIES)]
        text = {"index": lambda v: "index %d" % v, "rgb": lambda v: "rgb %d,%d,%d" % v,
                "short": lambda v: "short %d" % v, "string": lambda v: 'string "%s"' % v,
                "point": lambda v: "point " + ",".join("%.6f" % c for c in v),
                "double": lambda v: "double %.6f" % v, "bool": lambda v: "byte %d" % v}
        want = ["    %s = %s" % ("/".join(p), text[k](v)) for p, (k, v) in pg.TEMPLATE_ENTRIES]
        self.assertEqual(lines, want)

    def test_template_items_gather_the_entries_by_path(self):
        out = self.listing.stdout
        self.assertIn('template h=670 class=OdDgElementTemplate name="Wall template" id=1 group=0 parent=0\n', out)
        text = {"index": lambda v: "index %d" % v, "rgb": lambda v: "rgb %d,%d,%d" % v,
                "short": lambda v: "short %d" % v, "string": lambda v: 'string "%s"' % v,
                "point": lambda v: "point " + ",".join("%.6f" % c for c in v),
                "double": lambda v: "double %.6f" % v, "bool": lambda v: "byte %d" % v}
        items = {}
        for p, (k, v) in pg.TEMPLATE_ENTRIES:
            items.setdefault("/".join(p), []).append(text[k](v))
        want = ["  items=%d" % len(items)] + ["    item %s = %s" % (p, "; ".join(v)) for p, v in items.items()]
        block = out.split('template h=670 ')[1].split("link set")[0].splitlines()
        self.assertEqual(block[block.index(want[0]):][:len(want)], want)

    def test_records_rewrite_byte_for_byte(self):
        for design in (self.design, self.hostile):
            r = run("records", design, "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            verdicts = [l.strip() for l in r.stdout.splitlines() if l.strip().startswith("rewrite")]
            self.assertTrue(verdicts)
            self.assertEqual(set(verdicts), {"rewrite same"})

    def test_hostile_design_is_bounded_and_warned(self):
        r = run("tables", self.hostile)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("binary XML: a string runs past the record: kept as read", r.stderr)
        self.assertIn("a filter member linkage that does not read is kept as stored", r.stderr)
        self.assertIn('parameters root="" entries=0 kept-as-read', r.stdout)
        # The group that names itself as its parent.
        self.assertIn('template h=700 class=OdDgElementTemplate name="Loop" id=1 group=1 parent=700\n  parameters',
                      r.stdout)
        self.assertIn('template h=730 class=OdDgElementTemplate name="Ring A" id=1 group=1 parent=731\n', r.stdout)
        self.assertIn('template h=731 class=OdDgElementTemplate name="Ring B" id=2 group=1 parent=730\n', r.stdout)
        # The link set whose folders list each other and themselves: each node once, each repeat warned.
        self.assertIn('link set h=710 class=OdDgLinkSet nodes=2\n  links name="Loop" top=1\n'
                      '    node kind=1 name="Again" children=0\n', r.stdout)
        self.assertEqual(r.stderr.count("link set: node"), 3)
        self.assertIn('named group h=800 name="Everything" second="" duplicates=1 far=0 settings=0,0,0 '
                      'members=100000', r.stdout)

    def test_draw_shows_the_member_lines(self):
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "periphery.png")
            r = run("draw", "--png", png, self.design)
            self.assertEqual(r.returncode, 0, r.stderr)
            look = os.environ.get("DGN_LOOK_DIR")
            if look:
                os.makedirs(look, exist_ok=True)
                with open(png, "rb") as src, open(os.path.join(look, "periphery.png"), "wb") as dst:
                    dst.write(src.read())
            # Every member line is drawn: the picture holds three colours beside the background.
            r = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertGreaterEqual(int(r.stdout), 4)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    sys.path.insert(0, GEN)
    import periphery_gen as pg  # noqa: E402
    with tempfile.TemporaryDirectory() as out:
        tmp = tempfile.mkdtemp()
        try:
            pg.make(out, tmp)
        finally:
            import shutil
            shutil.rmtree(tmp)
        OUT = out
        unittest.main()
