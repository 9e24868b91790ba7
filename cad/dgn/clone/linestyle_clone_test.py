#!/usr/bin/python3
"""dgn-inspect clone of lines whose line styles draw point symbols, as a user runs it.

  linestyle_clone_test.py DGN_INSPECT GENERATOR_DIR

point_symbols_gen.py writes the design: line points built on a line code and a point symbol that
names a symbol cell, and one whose point symbol names no element. A line cloned into a new design
takes its style's whole definition chain into the new design's definition table: the clone's
listing names each definition, the clone's style names its definition by a handle of the new
design and draws the strokes `dgn-inspect linestyles` gives for the source's style, and in the
--png the original and the clone are the same picture by ImageMagick's compare. A point symbol's
missing cell is left out with a warning and the clone goes on.
"""

import os
import re
import subprocess
import unittest

import clone_pictures

INSPECT = None
GEN = None
TMP = None

# handle, style name, the definitions the clone carries (the style's first), a warning it gives
CASES = [
    (0x951, "SYMBOL_MIDDLE", ["SYMBOL_MIDDLE", "SYMBOL_DASH", "ARROW_SYMBOL"], None),
    (0x954, "SYMBOL_MIDDLE", ["SYMBOL_MIDDLE", "SYMBOL_DASH", "ARROW_SYMBOL"], None),  # a bent line string
    (0x953, "SYMBOL_NOCELL", ["SYMBOL_NOCELL", "SYMBOL_DASH", "LOST_SYMBOL"], "line style definition 0x7777"),
]


def run(*args):
    return subprocess.run([INSPECT] + list(args), capture_output=True, timeout=120)


class LineStyleDefinitionClone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        r = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "point_symbols_gen.py"), TMP], capture_output=True,
                           timeout=120)
        assert r.returncode == 0, r.stderr
        cls.design = os.path.join(TMP, "point_symbols.dgn")
        r = run("linestyles", cls.design)
        assert r.returncode == 0, r.stderr
        cls.source_dashes = dict(re.findall(r'style table entry=\d+ name="([^"]+)".* dashes=(\(\S*\))',
                                            r.stdout.decode()))

    def test_clone_carries_the_definition_chain_and_draws_the_same(self):
        for handle, style, definitions, warning in CASES:
            with self.subTest(handle=hex(handle)):
                png = os.path.join(TMP, "clone_%x.png" % handle)
                r = run("clone", self.design, hex(handle), "--png", png)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                out = r.stdout.decode()
                carried = re.findall(r'^cloned line style definition "([^"]+)" 0x[0-9A-F]+ -> 0x[0-9A-F]+$', out, re.M)
                self.assertEqual(carried, definitions, out)
                listed = re.search(r'^clone style \d+ "%s" definition=(0x[0-9A-F]+)\("([^"]*)"\) dashes=(\S+)$'
                                   % style, out, re.M)
                self.assertIsNotNone(listed, out)
                there = dict(re.findall(r'^cloned line style definition "([^"]+)" 0x[0-9A-F]+ -> (0x[0-9A-F]+)$',
                                        out, re.M))
                self.assertEqual(listed.group(2), definitions[0])
                self.assertEqual(listed.group(1), there[definitions[0]])
                self.assertEqual(listed.group(3), self.source_dashes[style])
                if warning:
                    self.assertIn(warning, r.stderr.decode())
                clone_pictures.expect_alike(self, png, TMP)


if __name__ == "__main__":
    clone_pictures.main(globals())
