#!/usr/bin/python3
"""dgn-inspect clone of a dimension whose linkages name the design's tables, as a user runs it.

  dim_clone_test.py DGN_INSPECT GENERATOR_DIR

The design is written here with the V8 generator's packers: a cell holding a line and a linear
dimension (drawn in DejaVu Sans) that carries a point linkage on the line style DESIGN_COMPOUND and
a text item in DejaVu Sans Mono whose underline takes the line style DESIGN_CODE, a third font no
one names, and the two line styles. The item is kept under a number no segment of the dimension
reads, so the drawing stays the dimension's own. Cloned into a new design, the listing shows both
line styles and the item's font placed in the new design's tables and not the unnamed font;
dgn-inspect linkages of the source reads the linkages as written; in the --png the original (left
half, through its own design) and the clone (right half, through the new one) are the same
picture, pixel for pixel by ImageMagick's compare. The same design with the item under the key
the dimension's segment reads draws the item as the dimension's text, in the original and the
clone alike: the new design's model has the source model's units, in which the item's lengths
read.
"""

import os
import re
import struct
import subprocess
import sys
import unittest

import clone_pictures
from clone_pictures import halves

INSPECT = None
GEN = None
TMP = None

SANS, MONO, SERIF = 1024, 1025, 1026  # TrueType font numbers
CODE, COMPOUND = 8, 9  # the line styles of the generator's styled design
POINT_COLOR = 5
CASE = 1  # the generator's linear case "size stroke": one segment
CELL_HANDLE = 0x6000
UNREAD_KEY = 4  # an item key no segment of the one-segment dimension reads
READ_KEY = 0  # the key of the items its one segment takes as its text


def user_linkage_22238(data):
    assert len(data) % 2 == 0
    return struct.pack("<HH", ((len(data) + 2) // 2) | 0x1000, 22238) + data


def point_linkage(style, color):
    """Type 2 with line style (presence bit 1) and colour (bit 3): values A and C."""
    return struct.pack("<HIII", 2, 0x0A, style, color)


def text_item_linkage(v8, font, text, underline_style, key):
    """Type 5 in font `font` under `key`; its attribute record underlined
    (flags1 bit 2) with its own symbology (flags3 bit 16): offset, colour, line style, weight."""
    record = v8.text_attribute_linkage(1 << 2, 1 << 16, struct.pack("<d3i", 0.3, 4, underline_style, 1))
    data = struct.pack("<HHIIhI2d4d", 5, 0, font, 2, 8 * len(text), 0, 0.0, 0.0, 2.0, 1.5, 0.0, 0.0)
    return data + text + struct.pack("<H", 24) + record + struct.pack("<H", key)


def write_design(path, key, underline_style=CODE, frame_style=0):
    sys.path.insert(0, GEN)
    import make_v8 as v8
    import dims_gen
    import linestyle_gen

    links = user_linkage_22238(point_linkage(COMPOUND, POINT_COLOR))
    links += user_linkage_22238(text_item_linkage(v8, MONO, b"*m", underline_style, key))

    def make_record(type_, flags, *args, **kwargs):
        return v8.element_record(type_, flags | 0x4000, *args, linkages=links, **kwargs)  # a component

    # In a cell with a line across the dimension's drawing (140-181 by 0-11 master units): the
    # cell's extents are the line's, and the clone's picture frames them.
    dimension = dims_gen.linear_records(make_record, v8.display_record)[CASE]
    frame = v8.drawn_record(v8.LINE, CELL_HANDLE + 1, 1, [(136.0, -6.0), (185.0, 16.0)], False, color=3,
                             style=frame_style)
    cell = v8.cell_record(CELL_HANDLE, "DIM", (0.0, 0.0), 2, False)
    fonts = [v8.element_record(96, 0x2400, 2, 0x30, count=3, body=b"\0" * 4),
             v8.font_record(0x31, SANS, "DejaVu Sans"), v8.font_record(0x32, MONO, "DejaVu Sans Mono"),
             v8.font_record(0x33, SERIF, "DejaVu Serif")]
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, 3, 0, 1e5, 1e5)
    folder = path + ".folder"
    v8.geometry_folder(folder, False, graphic=[cell, frame, dimension], header_fields=((312, bytes(active)),),
                       fonts=fonts + linestyle_gen.styled_nonmodel(v8))
    v8.pack_folder(folder, path)


def run(*args):
    return subprocess.run([INSPECT] + list(args), capture_output=True, timeout=120)


class DimensionClone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.design = os.path.join(TMP, "dim_clone.dgn")
        write_design(cls.design, UNREAD_KEY)

    def test_source_linkages_read_as_written(self):
        r = run("linkages", self.design)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode()
        self.assertIn("dimension_type=2 presence=0xa a=%d b=- c=%d" % (COMPOUND, POINT_COLOR), out)
        self.assertIn("dimension_type=5 words=%d,2,0" % MONO, out)
        self.assertIn('string="*m"', out)
        self.assertIn("number=%d" % UNREAD_KEY, out)

    def test_clone_places_the_records_its_linkages_name_and_draws_the_same(self):
        png = os.path.join(TMP, "dim_clone.png")
        r = run("clone", self.design, hex(CELL_HANDLE), "--png", png)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        placed = [line for line in r.stdout.decode().splitlines() if line.startswith(("merged ", "cloned "))]
        names = {re.match(r'\S+ (.+?) "([^"]*)"', p).groups() for p in placed}
        # The dimension's own font, and what only its linkages name.
        for want in (("font", "DejaVu Sans"), ("line style", "DESIGN_COMPOUND"), ("line style", "DESIGN_CODE"),
                     ("font", "DejaVu Sans Mono")):
            self.assertIn(want, names, placed)
        self.assertNotIn(("font", "DejaVu Serif"), names, placed)
        differ, ink = halves(png, TMP)
        self.assertEqual(differ, 0)
        self.assertGreater(ink, 0.5)  # the clone is drawn: its half is not all background


class DimensionTextItemsClone(unittest.TestCase):
    """The same design with the item under the key the dimension's one segment reads (its
    underline solid): the dimension's text is the item, 2 master units high and width 1.5, which
    the copy keeps as they are, and the clone draws it as the original does, in a new design whose
    model has the source model's units."""

    @classmethod
    def setUpClass(cls):
        cls.design = os.path.join(TMP, "dim_items_clone.dgn")
        write_design(cls.design, READ_KEY, underline_style=0)

    def test_clone_draws_the_items_as_the_original(self):
        png = os.path.join(TMP, "dim_items_clone.png")
        r = run("clone", self.design, hex(CELL_HANDLE), "--png", png)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        clone_pictures.expect_alike(self, png, TMP)


class StyledFrameClone(unittest.TestCase):
    """The cell's frame line drawn in DESIGN_CODE, whose definition the design holds: the clone's
    style names the copy of that definition in the new design and draws its strokes."""

    @classmethod
    def setUpClass(cls):
        cls.design = os.path.join(TMP, "frame_clone.dgn")
        write_design(cls.design, UNREAD_KEY, frame_style=CODE)

    def test_clone_names_the_carried_definition_and_draws_the_frame_the_same(self):
        png = os.path.join(TMP, "frame_clone.png")
        r = run("clone", self.design, hex(CELL_HANDLE), "--png", png)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode()
        carried = re.search(r'^cloned line style definition "DESIGN_CODE" 0x710 -> (0x[0-9A-F]+)$', out, re.M)
        self.assertIsNotNone(carried, out)
        source = run("linestyles", self.design).stdout.decode()
        dashes = re.search(r'name="DESIGN_CODE" definition=710 .*dashes=(\(\S*\))', source).group(1)
        self.assertIn('clone style %d "DESIGN_CODE" definition=%s("DESIGN_CODE") dashes=%s'
                      % (CODE, carried.group(1), dashes), out)
        clone_pictures.expect_alike(self, png, TMP)


if __name__ == "__main__":
    clone_pictures.main(globals())
