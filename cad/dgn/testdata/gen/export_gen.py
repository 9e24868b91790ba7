"""The export road's designs: the sample design of the README (two models with lines, arcs,
texts, a cell and a gradient), written by make_v8.py --sample OUT.dgn, and the designs of the
export tests.

Coordinates are UORs (10000 to the metre, the models' master unit). The element lists are also
the tests' picture oracle: each element's place and level colour is read from here.
"""

import os
import shutil
import struct
import tempfile
import zlib

import make_v8 as v8

# Where the sample's elements stand (UORs) and on which level; the tests probe these places.
SAMPLE_LINE = ((200000, 200000), (3800000, 200000))          # level 1 "Lines", colour 10
SAMPLE_STRING = [(200000, 600000), (800000, 1100000), (1400000, 600000), (2000000, 1100000)]  # level 2
SAMPLE_SHAPE = [(2400000, 500000), (3600000, 500000), (3600000, 1300000), (2400000, 1300000)]  # level 3
SAMPLE_ELLIPSE = dict(a=500000, b=300000, rot=0.0, o=(800000, 1900000))                    # level 4
SAMPLE_ARC = dict(start=0.0, sweep=4.0, a=400000, b=400000, rot=0.0, o=(2000000, 1900000))
# Filled in greens that no level has, so that its pixels can be counted.
SAMPLE_GRADIENT = [(2700000, 1600000), (3700000, 1600000), (3700000, 2300000), (2700000, 2300000)]
SAMPLE_TEXT = ("Sample design", (200000, 2500000))
SAMPLE_CELL = ("Box", (160.0, 115.0), [(0.0, 0.0), (30.0, 0.0), (30.0, 30.0), (0.0, 30.0)])  # metres
DETAIL_LINES = [((0, 0), (1000000, 1000000)), ((0, 1000000), (1000000, 0))]
DETAIL_CIRCLE = dict(a=400000, b=400000, rot=0.0, o=(500000, 500000))

MODELS = [
    (0, "Plan", "The sample's plan", 0, False, "m", "mm", "m", 10000.0, None),
    (1, "Detail", "A second model", 0, False, "m", "mm", "m", 10000.0, None),
]


def view_records():
    """A view group of the plan with one view that is not open: the drawing follows its display
    flags (fills shown), and, no view being visible, the plan is drawn fitted to its extents."""
    return [v8.element_record(97, 0x2000, 0, 0x40, count=1, body=v8.view_group_body(),
                              linkages=v8.string_linkage(1, "Plan views")),
            v8.element_record(98, 0x4000, 0, 0x41, body=v8.view_body(model=0))]


def plan_records():
    records = [
        v8.geometry_record(0x2001, v8.LINE, 1, 0, list(SAMPLE_LINE), False),
        v8.geometry_record(0x2002, v8.LINE_STRING, 2, 0, SAMPLE_STRING, False),
        v8.geometry_record(0x2003, v8.SHAPE, 3, 0, SAMPLE_SHAPE + [SAMPLE_SHAPE[0]], False),
        v8.arc_record(0x2004, "ellipse", 4, SAMPLE_ELLIPSE, False),
        v8.arc_record(0x2005, "arc", 4, SAMPLE_ARC, False),
    ]
    records += v8.gradient_record(0x2006, "shape", SAMPLE_GRADIENT,
                                  v8.gradient_linkage(1, 0.0, 0, [(0.0, 0x00C000), (1.0, 0x00FF00)]))
    text, origin = SAMPLE_TEXT
    records.append(v8.drawn_text_record(0x2081, v8.TEXT_TRUETYPE, 0, text, origin))
    name, origin, square = SAMPLE_CELL
    moved = [(x + origin[0], y + origin[1]) for x, y in square]
    records.append(v8.drawn_cell(0x2101, name, origin, 2, False, moved))
    records.append(v8.drawn_record(v8.SHAPE, 0x2102, 3, moved, False))
    records.append(v8.drawn_record(v8.LINE, 0x2103, 1, [moved[0], moved[2]], False))
    return records


def detail_records():
    records = [v8.geometry_record(0x2201 + i, v8.LINE, 1, 0, list(line), False) for i, line in enumerate(DETAIL_LINES)]
    records.append(v8.arc_record(0x2210, "ellipse", 4, DETAIL_CIRCLE, False))
    return records


def sample_folder(root):
    v8.write(f"{root}/Dgn~H", v8.header_chunk(v8.header_record()))
    v8.write(f"{root}/Dgn~S", b"\x5a" * 208)
    v8.write(f"{root}/Dgn~Mf", v8.zip_chunk(b"", bytes([16, 1]) + b"\x33" * 274))
    v8.write(f"{root}/\x05SummaryInformation", v8.summary_stream(title="Sample design"))
    fonts = [v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             v8.font_record(0x31, v8.TEXT_TRUETYPE, "DejaVu Sans")]
    table = v8.color_table_record(0x3F0, v8.WHITE, v8.color_table_entry)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table] + fonts
                                                   + view_records()))
    v8.write(f"{root}/Dgn^Ix/Dgn~Mix", v8.zip_chunk(b"", v8.model_index(MODELS)))
    for model, records in zip(MODELS, (plan_records(), detail_records())):
        md = f"{root}/Dgn-Md/#{model[0]:06x}"
        v8.write(f"{md}/Dgn~Mh", v8.zip_chunk(b"", v8.model_header(*model)))
        v8.write(f"{md}/Dgn^G/$1", v8.records_chunk(1, records))
        v8.write(f"{md}/Dgn^C/$1", v8.records_chunk(1, []))


def make_sample(target):
    """The README's sample design at `target`."""
    tmp = tempfile.mkdtemp()
    try:
        sample_folder(f"{tmp}/sample")
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        v8.pack_folder(f"{tmp}/sample", target)
    finally:
        shutil.rmtree(tmp)


def make_dense(target, count):
    """A page of `count` short lines on the five geometry levels, for the export benchmark."""
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/dense"
        side = max(1, int(count ** 0.5))
        records = []
        for i in range(count):
            x, y = (i % side) * 20000, (i // side) * 20000
            records.append(v8.geometry_record(0x10000 + i, v8.LINE, 1 + i % 5, 0,
                                              [(x, y), (x + 15000, y + 15000)], False))
        # Chunks of 50,000 records, each well within what one chunk may inflate to.
        v8.geometry_folder(root, False, graphic=records[:50000], colors=(v8.WHITE, v8.color_table_entry))
        for n, at in enumerate(range(50000, len(records), 50000)):
            v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/${n + 2}", v8.records_chunk(n + 2, records[at:at + 50000]))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def make_partial(target):
    """The sample design with a second chunk of the plan's elements that ends inside its compressed
    data: the first chunk's elements load, the design is read in part."""
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/partial"
        sample_folder(root)
        records = plan_records()
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$1", v8.records_chunk(1, records[:4]))
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$2", v8.records_chunk(2, records[4:])[:-40])
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def make_bombed(target, chunks=24):
    """The sample design with chunks that each inflate to just under the per-chunk cap: together
    far past what one design load may hold."""
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/bombed"
        sample_folder(root)
        bomb = zlib.compress(b"\0" * (v8.MAX_INFLATED - 4096), 9)
        for i in range(chunks):
            v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/${i + 2}", struct.pack("<IIII", 1, 2, i + 2, 1) + bomb)
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def write_plan_view(root, view, linkages=b""):
    """The sample's non-model records with the plan's one view `view` (a view record's body)."""
    records = [v8.element_record(97, 0x2000, 0, 0x40, count=1, body=v8.view_group_body(),
                                 linkages=v8.string_linkage(1, "Plan views")),
               v8.element_record(98, 0x4000, 0, 0x41, body=view, linkages=linkages)]
    fonts = [v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             v8.font_record(0x31, v8.TEXT_TRUETYPE, "DejaVu Sans")]
    table = v8.color_table_record(0x3F0, v8.WHITE, v8.color_table_entry)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table]
                                                   + fonts + records))


def make_nan_view(target):
    """The sample design whose plan is shown through a visible view whose box and camera are no
    numbers."""
    nan = float("nan")
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/nan_view"
        sample_folder(root)
        view = v8.view_body(model=0, flags=0x0005B278 | 0x80 | 0x400000, open=1, origin=(nan, 0.0, 0.0),
                            delta=(nan, 1e308, nan), camera=(nan, nan, nan), focal=nan, lens=nan)
        write_plan_view(root, view)
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


# The plan's view clip: a rectangle round the left part of the plan (UORs); the shape, the gradient
# and the right end of the line lie outside it.
CLIP_RECT = [(100000, 100000), (2200000, 100000), (2200000, 2700000), (100000, 2700000)]


def make_clipped(target, clip=None):
    """The sample design whose plan view names a shape as its clip element: the plan draws only
    inside it. `clip` replaces the shape's vertices (fewer than three make a clip that is no
    outline)."""
    vertices = CLIP_RECT + [CLIP_RECT[0]] if clip is None else clip
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/clipped"
        sample_folder(root)
        boundary = v8.dependency_linkage(1, 2, 0, 1, struct.pack("<Q", 0x2300))
        write_plan_view(root, v8.view_body(model=0), boundary)
        clip_shape = v8.geometry_record(0x2300, v8.SHAPE, 1, 0, vertices, False)
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$1", v8.records_chunk(1, plan_records() + [clip_shape]))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)
