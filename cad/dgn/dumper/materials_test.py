#!/usr/bin/python3
"""dgn-inspect on the generated material design, as a user runs it.

  materials_test.py DGN_INSPECT GENERATOR_DIR

`materials` must list the generator's table materials and palette materials and each assignment of
its ".mat" file with the material it resolves to; `attributes` must show each shape's material as
the file or its material linkages assign it; `draw --log` must give the material traits of each
material drawn and the mapper of each element a mapped material textures; `records
--rewrite` must write every material record back byte for byte. Names in the ".mat" file with
folders are looked for by their base name only, one warning each.
"""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
DESIGN = None


def draw_block(lines, handle):
    """The records of the draw of the element with that handle."""
    start = next(i for i, l in enumerate(lines) if re.match(r"\s*draw \S+ h=%X " % handle, l))
    indent = lines[start][:len(lines[start]) - len(lines[start].lstrip())]
    end = next(i for i in range(start + 1, len(lines)) if lines[i] == indent + "end")
    return lines[start + 1:end]


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=120, text=True, encoding="latin-1")


class Materials(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.listing = run("materials", DESIGN)
        cls.handles = {}
        for line in cls.listing.stdout.splitlines():
            m = re.match(r'material (design|palette) h=([0-9A-F]+) .*name="([^"]*)"', line)
            if m:
                cls.handles[m.group(3)] = m.group(2)
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "out.gilog")
            cls.drawn = run("draw", "--log", log, DESIGN)
            with open(log, encoding="utf-8") as f:
                cls.log = f.read()

    def test_materials_lists_what_the_generator_wrote(self):
        r = self.listing
        self.assertEqual(r.returncode, 0, r.stderr)
        for handle, entry, name, xml in md.TABLE_MATERIALS:
            self.assertIn('material design h=%X ' % handle, r.stdout)
            self.assertIn('name="%s"' % name, r.stdout)
        self.assertIn('map type=1 file="concrete.jpg" on=1 projection=2', r.stdout)
        names = re.findall(r'^palette material name="([^"]*)"', r.stdout, re.M)
        self.assertEqual(names, re.findall(r"^material (\S+)", md.PALETTE.replace("\r", ""), re.M))
        self.assertEqual(len(re.findall(r"^palette file=", r.stdout, re.M)), 1)
        for level, color, name in md.ASSIGNMENTS:
            m = re.search(r'^assignment level="%s" color=%d material="%s" found=(\S+)' % (level, color, name),
                          r.stdout, re.M)
            self.assertIsNotNone(m, name)
            self.assertEqual(m.group(1) == "none", name == "Nowhere")
        self.assertIn('environment top="sky.jpg"', r.stdout)
        warned = [w for w in r.stderr.splitlines() if "looked for by its base name" in w]
        self.assertEqual(len(warned), 2, r.stderr)

    def test_attributes_show_the_assigned_materials(self):
        r = run("attributes", DESIGN)
        self.assertEqual(r.returncode, 0, r.stderr)
        white = set()
        for handle, material in md.MATERIAL_FOR.items():
            line = next(l for l in r.stdout.splitlines() if l.startswith("element h=%X " % handle))
            m = re.search(r"material ([0-9A-F]+)", line)
            if material == md.WHITE:
                # The design's white material, none of its named ones: its load entered it after
                # the design's own elements (the file's handle seed is 5000).
                self.assertIsNotNone(m, line)
                self.assertNotIn(m.group(1), self.handles.values(), line)
                self.assertGreater(int(m.group(1), 16), 5000, line)
                self.assertIn("material h=%s\n" % m.group(1), self.log)
                white.add(m.group(1))
            elif material is None:
                self.assertIsNone(m, line)
            else:
                self.assertIsNotNone(m, line)
                self.assertEqual(m.group(1), self.handles[material], line)
        self.assertEqual(len(white), 1, white)

    def test_draw_log_gives_the_material_traits(self):
        self.assertEqual(self.drawn.returncode, 0, self.drawn.stderr)
        text = self.log
        brick = self.handles["Brick"]
        block = text[text.index("material h=%s" % brick):]
        # A map's picture is the file the design's folder holds; a picture found nowhere is none.
        picture = os.path.realpath(os.path.join(os.path.dirname(DESIGN), md.MAP_FILE))
        self.assertRegex(block, r'set material.diffuse method=0 factor=0.9 source=1 file="%s"' % re.escape(picture))
        # The brick map's scale (2, 4) gives the texture transform's diagonal 0.5, 0.25, 0.25.
        self.assertIn("m=(0.5,0,0,0,0,0.25,0,0,0,0,0.25,0,0,0,0,1)", block.split("\n", 4)[3])
        concrete = text[text.index("material h=%s" % self.handles["Concrete"]):]
        # A stored scale of zero still gives finite numbers.
        diffuse = next(l for l in concrete.splitlines() if "material.diffuse" in l)
        self.assertNotRegex(diffuse, r"inf|nan")
        self.assertIn('file=""', diffuse)

    def test_draw_log_gives_the_white_materials_traits(self):
        self.assertEqual(self.drawn.returncode, 0, self.drawn.stderr)
        white = next(h for h, m in md.MATERIAL_FOR.items() if m == md.WHITE)
        lines = self.log.splitlines()
        drawn = draw_block(lines, white)
        handle = next(l.split("h=")[1] for l in drawn if l.strip().startswith("material h="))
        start = next(i for i, l in enumerate(lines) if l.strip() == "material h=" + handle)
        sets = [l.strip() for l in lines[start + 1:start + 5]]
        plain = 'source=1 file="" blend=1 tiling=(1,1) m=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)'
        self.assertEqual(sets, ["set material.channels 0x1",
                                "set material.diffuse method=1 factor=1 color=C2:FFFFFF " + plain,
                                "set material.ambient method=1 factor=0.7 color=C2:FFFFFF",
                                "set material.opacity 1 " + plain])

    def test_draw_log_gives_the_mapper_of_each_textured_element(self):
        self.assertEqual(self.drawn.returncode, 0, self.drawn.stderr)
        lines = self.log.splitlines()
        for handle, kind, name, code in md.TEXTURED:
            with self.subTest(kind=kind, material=name):
                mappers = [l.strip() for l in draw_block(lines, handle) if l.strip().startswith("set mapper ")]
                if code is None:
                    self.assertEqual(mappers, [])
                    continue
                self.assertTrue(mappers, "no mapper in the draw of h=%X" % handle)
                for line in mappers:
                    self.assertIn("set mapper projection=%d " % code, line)
                    m = [float(v) for v in re.search(r"m=\(([^)]*)\)", line).group(1).split(",")]
                    self.assertTrue(all(math.isfinite(v) for v in m), line)
                    if name != "Brick":
                        continue
                    # A planar map in master units: the surface's own frame, unscaled; a flat
                    # element in the plane z = 0 has the z axis for its normal.
                    cols = [(m[c], m[4 + c], m[8 + c]) for c in range(3)]
                    for a in range(3):
                        for b in range(3):
                            dot = sum(x * y for x, y in zip(cols[a], cols[b]))
                            self.assertAlmostEqual(dot, 1.0 if a == b else 0.0, places=9, msg=line)
                    if kind in ("ellipse", "complex shape", "cone", "mesh"):
                        self.assertAlmostEqual(abs(cols[2][2]), 1.0, places=9, msg=line)
                if name == "Tiles":
                    # The parametric map is aimed again at both caps and the step between them:
                    # the step leans from one square to the other, the caps lie flat.
                    self.assertEqual(len(mappers), 4, mappers)
                    self.assertEqual(len(set(mappers)), 2, mappers)

    def test_pictures_render_with_materials_and_mappers(self):
        # Renderers draw no materials: their records and the mappers pass through unremarked.
        with tempfile.TemporaryDirectory() as tmp:
            for kind, check in (("svg", ["xmllint", "--noout"]), ("png", ["pngcheck"]), ("pdf", ["pdfinfo"])):
                with self.subTest(kind):
                    out = os.path.join(tmp, "out." + kind)
                    r = run("draw", "--" + kind, out, DESIGN)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertNotIn("not drawn", r.stderr)
                    self.assertNotIn("did not render", r.stderr)
                    peer = subprocess.run([*check, out], capture_output=True, timeout=60)
                    self.assertEqual(peer.returncode, 0, peer.stderr)

    def test_records_rewrite_byte_exact(self):
        r = run("records", DESIGN, "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        material = [i for i, l in enumerate(lines) if re.search(r"type=9[56] level=18 ", l)]
        self.assertEqual(len(material), 1 + len(md.TABLE_MATERIALS))
        for i in material:
            rewrite = next(l for l in lines[i + 1:] if "rewrite" in l)
            self.assertIn("rewrite same", rewrite, lines[i])


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    sys.path.insert(0, GEN)
    import material_designs as md  # noqa: E402
    with tempfile.TemporaryDirectory() as out:
        md_tmp = tempfile.mkdtemp()
        try:
            md.make_materials(out, md_tmp)
        finally:
            import shutil
            shutil.rmtree(md_tmp)
        DESIGN = os.path.join(out, "materials", "materials.dgn")
        unittest.main()
