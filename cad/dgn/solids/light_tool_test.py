#!/usr/bin/python3
"""Light designs through dgn-inspect as a user runs it.

  light_tool_test.py DGN_INSPECT GEN_DIR

The generator's lights (light_gen.py) rewritten byte for byte; loaded as the light classes; drawn
to a log in which each light hands its settings to the light traits ("set light…" records: the
colour from its texts, clamped; the shadow map size; the spot's cone) and its symbols draw; drawn
to PNG (ImageMagick sees the symbols), SVG (xmllint) and PDF (pdfinfo: one page); exploded into
its texts and symbols; the hostile light of 10^4 texts drawn within a bound. With
DGN_LOOK_DIR set the pictures are kept there.
"""

import math
import os
import re
import sys
import unittest

from tool_common import draws, run
import tool_common

INSPECT = None
GEN = None


def sets(text):
    """{trait: value} of the block's own "set light…" records."""
    return dict(re.findall(r"^    set (light\w+) (\S+)$", text, re.M))


class Lights(tool_common.GeneratedDesigns):
    GENERATOR = "light_gen"
    MAKE = "make_lights"

    def test_records_and_load(self):
        r = run(INSPECT, "records", self.design("lights.dgn"), "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("rewrite differs", r.stdout.decode())
        self.assertNotIn(b"shorter than", r.stderr)

    def test_traits_and_symbols_in_the_log(self):
        log = os.path.join(self.dir, "lights.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("lights.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            drawn = draws(f.read())
        kinds = {h: k for h, (k, _) in drawn.items()}
        self.assertEqual([kinds[0x9000 + 0x100 * i] for i in range(5)],
                         ["OdDgLightDistant", "OdDgLightPoint", "OdDgLightSpot", "OdDgLightArea", "OdDgLightOpenSky"])
        distant = sets(drawn[0x9000][1])
        self.assertEqual(distant["lightColor"], "C2:FF7F00")  # 1, 0.5, 0
        self.assertEqual(distant["lightOn"], "1")
        self.assertEqual(distant["lightDirection"], "(1,0,0)")
        point = sets(drawn[0x9100][1])
        self.assertEqual(point["lightOn"], "0")
        self.assertEqual(point["lightColor"], "C2:FFFFFF")  # red 1.5 clamped
        self.assertEqual(point["lightIntensity"], "2.5")
        self.assertEqual(point["lightShadow"].split(",")[2], "256")  # resolution 100
        self.assertEqual(point["lightAttenuation"], "(1,1,0,3.5)")
        spot = sets(drawn[0x9200][1])
        hot, fall = (float(v) for v in spot["lightCone"].strip("()").split(","))
        self.assertAlmostEqual(hot, math.pi / 3, places=9)
        self.assertAlmostEqual(fall, 7 * math.pi / 18, places=9)
        self.assertEqual(sets(drawn[0x9400][1]), {})  # the sky opening sets none
        # the symbols draw: 3 lines, 32 rays, two cones (one capped)
        self.assertEqual(drawn[0x9000][1].count("polyline"), 3)
        self.assertEqual(drawn[0x9100][1].count("polyline"), 32)
        self.assertEqual(drawn[0x9200][1].count("mesh rows=2"), 2)
        self.assertEqual(drawn[0x9200][1].count("polygon n="), 2)

    def test_picture(self):
        out = os.path.join(self.look or self.dir, "lights.png")
        r = run(INSPECT, "draw", "--png", out, self.design("lights.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("convert", out, "-fill", "black", "+opaque", "#010203", "-format", "%[fx:mean*w*h]", "info:")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(float(r.stdout), 500)

    def test_svg_and_pdf(self):
        for fmt in ("svg", "pdf"):
            with self.subTest(fmt=fmt):
                out = os.path.join(self.look or self.dir, "lights." + fmt)
                r = run(INSPECT, "draw", "--" + fmt, out, self.design("lights.dgn"))
                self.assertEqual(r.returncode, 0, r.stderr)
                if fmt == "svg":
                    r = run("xmllint", "--noout", out)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(out) as f:
                        self.assertGreaterEqual(f.read().count("<path"), 1)
                else:
                    info = run("pdfinfo", out)
                    self.assertEqual(info.returncode, 0, info.stderr)
                    self.assertRegex(info.stdout, rb"Pages:\s+1\n")

    def test_explode(self):
        """Each light explodes into its property texts and its symbols."""
        symbols = {"DISTLT": ("OdDgLine3d", 3), "PNTLT": ("OdDgLine3d", 32), "SPOTLT": ("OdDgCone", 2),
                   "AREALT": (None, 0), "SKYLT": (None, 0)}
        for i, (name, origin, lines) in enumerate(self.gen.LIGHTS):
            with self.subTest(light=name):
                r = run(INSPECT, "explode", self.design("lights.dgn"), hex(0x9000 + 0x100 * i))
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode()
                kind, count = symbols[name]
                self.assertIn("parts=%d\n" % (len(lines) + count), text)
                self.assertEqual(re.findall(r'text="([^"]*)"', text), lines)
                if kind:
                    self.assertEqual(text.count(kind), count)

    def test_hostile_texts(self):
        log = os.path.join(self.dir, "hostile.gilog")
        r = run(INSPECT, "draw", "--log", log, self.design("lights_hostile.dgn"), timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            drawn = draws(f.read())
        self.assertEqual(sets(drawn[0xA000][1])["lightIntensity"], "4")
        self.assertIn("polyline", drawn[0xA100][1])


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
