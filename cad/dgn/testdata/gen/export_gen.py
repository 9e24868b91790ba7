"""The export road's designs: the sample design of the README (two models with lines, arcs,
texts, a cell and a gradient), written by make_v8.py --sample OUT.dgn, and the designs of the
export tests.

Coordinates are UORs (10000 to the metre, the models' master unit). The element lists are also
the tests' picture oracle: each element's place and level colour is read from here.
"""

import math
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
    write_plan_views(root, [(view, linkages)])


def write_plan_views(root, views):
    """The sample's non-model records with the plan's views, each a view record's body and its
    linkages, in their order."""
    records = [v8.element_record(97, 0x2000, 0, 0x40, count=len(views), body=v8.view_group_body(),
                                 linkages=v8.string_linkage(1, "Plan views"))]
    records += [v8.element_record(98, 0x4000, 0, 0x41 + n, body=body, linkages=linkages)
                for n, (body, linkages) in enumerate(views)]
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


# The view's mask (its second clip element): a rectangle inside the clip that the line string's
# first rise runs through; nothing of the plan draws inside it.
CLIP_MASK = [(300000, 550000), (700000, 550000), (700000, 950000), (300000, 950000)]
# A filled square of a design of its own (REFERENCE_FILE beside the host) attached to the plan with
# display priority -1, so that it draws under the plan: the plan's line crosses it, and it reaches
# from inside the clip past its right edge.
REFERENCE_FILE = "swatch.dgn"
REFERENCE_FILL = 200  # (200, 88, 55) in the palettes of both designs; the line's colour 10 is (10, 30, 245)
REFERENCE_SQUARE = [(1200000, 150000), (3000000, 150000), (3000000, 450000), (1200000, 450000)]


def make_clipped(target, clip=None, mask=False, reference=False):
    """The sample design whose plan view names a shape as its clip element: the plan draws only
    inside it. `clip` replaces the shape's vertices (fewer than three make a clip that is no
    outline); `mask` names CLIP_MASK as the view's mask element; `reference` attaches
    REFERENCE_FILE (written beside `target`) under the plan."""
    vertices = CLIP_RECT + [CLIP_RECT[0]] if clip is None else clip
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/clipped"
        sample_folder(root)
        links = v8.dependency_linkage(1, 2, 0, 1, struct.pack("<Q", 0x2300))
        clip_shapes = [v8.geometry_record(0x2300, v8.SHAPE, 1, 0, vertices, False)]
        if mask:
            links += v8.dependency_linkage(1, 11, 0, 1, struct.pack("<Q", 0x2301))
            clip_shapes.append(v8.geometry_record(0x2301, v8.SHAPE, 1, 0, CLIP_MASK + [CLIP_MASK[0]], False))
        write_plan_view(root, v8.view_body(model=0), links)
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^G/$1", v8.records_chunk(1, plan_records() + clip_shapes))
        if reference:
            import refs_gen
            out = os.path.dirname(os.path.abspath(target))
            fill = v8.user_linkage(65, struct.pack("<HHII", 8, 0, REFERENCE_FILL, 0))
            (x0, y0), _, (x1, y1), _ = REFERENCE_SQUARE
            square = [(0, 0), (x1 - x0, 0), (x1 - x0, y1 - y0), (0, y1 - y0)]
            refs_gen.design(v8, tmp, out, REFERENCE_FILE,
                            [v8.drawn_record(v8.SHAPE, 0xB11, 1, [(x / refs_gen.UORS, y / refs_gen.UORS)
                                                                  for x, y in square], False,
                                             component=False, linkages=fill)], [], 0x300, "Swatch")
            attachment = refs_gen.attachment_record(v8, 0x2500, REFERENCE_FILE, master=(x0, y0, 0.0), priority=-1)
            v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, attachment))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def make_sheet(target):
    """A design whose only model is the sheet "Default Sheet" on ISO A1 paper, holding no element:
    what its page shows is the sheet itself."""
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/sheet"
        model = (0, "Default Sheet", "", 1, False, "mm", "um", "m", 1000.0, (19, 0.0, 0.0, 1.0))
        v8.load_folder(root, graphic=[], model=model)
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, []))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


def make_v7_fills(target):
    """A 2D V7 design (make_v7.py's units) with fill linkages on a shape (colour 3), a complex
    shape of two line strings (colour 4) and an ellipse (colour 5), side by side; its views are
    never set up, so the seed's show fills."""
    import make_v7
    from v7_views_gen import fill_link
    d = make_v7.Design(False)
    d.add(d.vertices(6, [(0, 0), (20000, 0), (20000, 20000), (0, 20000), (0, 0)], links=fill_link(3)))
    parts = [d.vertices(4, [(30000, 0), (50000, 0), (50000, 20000)], complex_=True),
             d.vertices(4, [(50000, 20000), (30000, 20000), (30000, 0)], complex_=True)]
    body = make_v7.word(sum(len(p) for p in parts) // 2 + 1) + make_v7.word(len(parts))
    d.add(d.element(14, 1, body, [(30000, 0), (50000, 20000)], links=fill_link(4)) + b"".join(parts))
    body = make_v7.vax(10000) + make_v7.vax(6000) + d.rotation(0) + d.doubles((70000, 10000))
    d.add(d.element(15, 1, body, [(60000, 4000), (80000, 16000)], links=fill_link(5)))
    with open(target, "wb") as f:
        f.write(d.bytes())


# Shapes that no drawing can fill (master units): a vertex that is no number, one far beyond any
# page, a bow tie that crosses itself and one whose corners lie on a line. Each sits in a cell and
# in a shared cell's definition beside a square that draws.
REFUSED_SHAPES = [
    [(0.0, 0.0), (float("nan"), 5.0), (10.0, 10.0), (0.0, 10.0)],
    [(0.0, 0.0), (1e300, 0.0), (10.0, 10.0), (0.0, 10.0)],
    [(0.0, 0.0), (10.0, 10.0), (10.0, 0.0), (0.0, 10.0)],
    [(0.0, 0.0), (5.0, 5.0), (10.0, 10.0), (2.0, 2.0)],
]
REFUSED_SQUARE = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)]
REFUSED_CELL, REFUSED_DEFINITION, REFUSED_INSTANCE = 0x4001, 0x4101, 0x4201


def refused_shape(handle, points, is3d, box):
    """A shape of these points filled in colour 4, its range the cell's box (the points may be no
    numbers)."""
    pts = [tuple(c * v8.UORS for c in p) + ((0.0,) if is3d else ()) for p in points + points[:1]]
    fmt = "<%dd" % (3 if is3d else 2)
    body = struct.pack("<II", len(pts), 0) + b"".join(struct.pack(fmt, *p) for p in pts)
    disp = v8.display_record(props=0x0800 if is3d else 0, style=0, weight=0, color=0xFFFFFFFF,
                             rng=v8.uor_range(box, is3d))
    return v8.element_record(v8.SHAPE, 0x5000, v8.CELL_DRAW_LEVEL, handle, display=disp, body=body,
                             linkages=v8.fill_linkage(4))


def refused_parts(first_handle, origin, is3d):
    box = [origin, (origin[0] + 10, origin[1] + 10)]
    moved = [[(x + origin[0], y + origin[1]) for x, y in shape] for shape in REFUSED_SHAPES + [REFUSED_SQUARE]]
    return [refused_shape(first_handle + i, pts, is3d, box) for i, pts in enumerate(moved)]


def make_refused(target, is3d=True):
    """A cell at (0, 0) and a shared cell instance at (30, 0) (metres), each holding the shapes of
    REFUSED_SHAPES and the square that draws."""
    import shcells_gen
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/refused"
        parts = refused_parts(REFUSED_CELL + 1, (0.0, 0.0), is3d)
        graphic = [v8.drawn_cell(REFUSED_CELL, "REFUSED", (0.0, 0.0), len(parts), is3d, [(0.0, 0.0), (10.0, 10.0)])]
        graphic += parts
        graphic.append(shcells_gen.instance(v8, REFUSED_INSTANCE, "REFUSED", (30.0, 0.0)))
        definition = shcells_gen.definition(v8, REFUSED_DEFINITION, "REFUSED",
                                            refused_parts(REFUSED_DEFINITION + 1, (0.0, 0.0), is3d), len(parts), is3d)
        v8.geometry_folder(root, is3d, graphic=graphic)
        v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                        v8.level_records(0x300, v8.GEOMETRY_LEVELS) +
                                                        [v8.color_table_record(0x3F0)] + v8.nonmodel_records()[1:4] +
                                                        definition))
        v8.pack_folder(root, target)
    finally:
        shutil.rmtree(tmp)


# The camera designs (make_v7.py's units, UORs): surfaces side by side on the ground, each in a
# colour of its own, seen from above through view 0; as far from the origin as dgnlib's sample of
# a seated figure, where a point's last bits are a few UORs' millionths.
CAMERA_X0 = 3400000
CAMERA_CENTRE = (CAMERA_X0 + 30000, 20000)
CAMERA_REACH = (32000, 21333)  # half the width and height the view shows on the ground (36 by 24)
# Colour index: RGB, each element in one; the background (index 0) white.
CAMERA_COLOURS = {"dome": 1, "cone": 2, "revolution": 3, "cell dome": 4, "cell cone": 5}
CAMERA_RGB = {0: (255, 255, 255), 1: (255, 0, 0), 2: (0, 0, 255), 3: (0, 160, 0), 4: (255, 0, 255), 5: (0, 160, 160)}


def camera_elements(d):
    """A rational B-spline dome whose first row of poles meets in a pole (its faces there have two
    corners that differ in their last bits), a cone, a surface of revolution and a cell of a dome
    and a cone."""
    from v7_bsplines_gen import surface
    from v7_solids_gen import component, cone
    from v7_solids_gen import surface as v7_surface
    x0 = CAMERA_X0

    def coloured(data, colour):
        # The first element's colour: the symbology word's high byte.
        out = bytearray(data)
        out[35] = colour
        return bytes(out)

    def dome(cx, cy, r, h, n=8):
        rows = [[(cx, cy, h)] * n]
        for k in (1, 2, 3):
            z = h * (1 - (k / 3.0) ** 2)
            rows.append([(cx + r * k / 3.0 * math.cos(a), cy + r * k / 3.0 * math.sin(a), z)
                         for a in (0.3 + i * 1.5 * math.pi / (n - 1) for i in range(n))])
        weights = [[0.6 + 0.4 * abs(math.sin(1.7 * i + j)) for i in range(n)] for j in range(4)]
        return surface(d, rows, 3, 3, weights=weights)

    d.add(coloured(dome(x0 + 6013, 8027, 5011, 5003), CAMERA_COLOURS["dome"]))
    d.add(coloured(cone(d, (x0 + 20000, 8000, 0), 4000, (x0 + 20000, 8000, 6000), 500), CAMERA_COLOURS["cone"]))
    # A quarter of a surface of revolution about (x0 + 44000, 2000).
    ox, oy = x0 + 44000, 2000
    profile = [(10000, 0, 0), (10000, 0, 5000), (5000, 0, 10000)]
    sides = [[(ox + x, oy + y, z) for x, y, z in profile], [(ox + y, oy + x, z) for x, y, z in profile]]
    rev = [component(d, d.vertices(4, side)) for side in sides]
    rev += [component(d, d.arc((ox, oy, z), x, x, 0, start=0, sweep=90), 4) for x, _, z in profile]
    d.add(coloured(v7_surface(d, 18, 1, 0, [coloured(p, CAMERA_COLOURS["revolution"]) for p in rev]),
                   CAMERA_COLOURS["revolution"]))
    # A cell's components stand where they are drawn.
    parts = [coloured(dome(x0 + 36000, 30000, 4000, 4000), CAMERA_COLOURS["cell dome"]),
             coloured(cone(d, (x0 + 48000, 30000, 0), 3000, (x0 + 48000, 30000, 5000), 3000),
                      CAMERA_COLOURS["cell cone"])]
    parts = [bytes([p[0] | 0x80]) + p[1:] for p in parts]
    d.add(d.cell("SURF", (x0 + 34000, 28000, 0), [[1, 0, 0], [0, 1, 0], [0, 0, 1]], parts))


def make_camera(target, eye=400000.0, camera=True):
    """A 3D V7 design of camera_elements whose view 0 looks down on them from `eye` (UORs above the
    ground) through a camera whose lens shows CAMERA_REACH on the ground, or (camera False) the
    parallel view of the same ground. The view box reaches from below the ground to above the
    model (the conversion switches a V7 view's clips off)."""
    from v7_views_gen import IDENTITY, VIEWS, ViewsDesign, display, tcb
    from make_v7 import word
    front, back = 12000, -2000
    cx, cy = CAMERA_CENTRE
    rx, ry = CAMERA_REACH
    view = ((cx - rx, cy - ry, back), (2 * rx, 2 * ry, front - back), IDENTITY)
    d = ViewsDesign(True, [view] + VIEWS[1:], [0x0080] + [0] * 7, [(1 << 64) - 1] * 8)
    # The table's first entry is the background; colour index i is entry i + 1.
    table = bytes(CAMERA_RGB[0]) + b"".join(bytes(CAMERA_RGB.get(i, (128, 128, 128))) for i in range(255))
    d.add(display(5, 1, word(0) + table + word(0)))
    if camera:
        # The window on the focal plane: the ground's half-width seen at the eye's height.
        d.add(tcb({0: (1 << 22, 0.0, float(eye), (cx, cy, float(eye)))}))
    camera_elements(d)
    with open(target, "wb") as f:
        f.write(d.bytes())
