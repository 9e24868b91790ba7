"""Shared cell designs for the cells tests, written with make_v8's record helpers (passed in as `v8`).

shared_cells.dgn (3D, master units of 10000 UORs): definitions in the non-model block and
instances of them in the model:
  BOX    a square of by-cell colour, weight and style, a line of colour 9 (class 2), a line on
         level entry 64 (which takes the instance's level);
  NEST   an instance of BOX (no overrides) and a line of colour 9;
  SELF   an instance of SELF and a line: a definition that reaches itself;
  C0..C99 a chain: each holds a line and an instance of the next, C99 a line only.
Instances (handle: what):
  0x3001 BOX at (0, 0), colour 5, weight 1, style 0, no overrides;
  0x3002 BOX at (20, 0) overriding colour (3); 0x3003 weight (5); 0x3004 style (2);
  0x3005 BOX at (80, 0) overriding level (entry 1, "Lines");
  0x3006 NEST at (0, 30), colour 40 and overriding colour;
  0x3007 BOX at (20, 30) view independent, turned 45 degrees;
  0x3008 SELF at (40, 30); 0x3009 C0 at (60, 30); 0x300A "MISSING" at (80, 30);
  0x300B "box" (the table's BOX in another case) at (0, 60), scaled by 2;
  0x300C "BOX" at (30, 60) whose dependency linkage names NEST: the table's BOX is used.
"""

import math
import struct

SHARED_CELL_DEF, SHARED_CELL_INST = 34, 35
BY_CELL_COLOR, BY_CELL_WEIGHT, BY_CELL_STYLE = 0xFFFFFFFE, -2, 0x7FFFFFFE
DEF_HANDLES = {"BOX": 0x2000, "NEST": 0x2010, "SELF": 0x2020}
CHAIN_FIRST = 0x2100  # Ck at CHAIN_FIRST + 4k
CHAIN_LENGTH = 100
IDENTITY = (1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0)
BOX_SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]


def definition_body(low, high, origin=(0.0, 0.0, 0.0)):
    return struct.pack("<BBH", 0, 0, 1) + struct.pack("<3d", *low) + struct.pack("<3d", *high) + \
        struct.pack("<9d", *IDENTITY) + struct.pack("<3d", *origin)


def instance_body(origin, flags=0, class_map=1, matrix=IDENTITY, value=0):
    return struct.pack("<IHH", value, flags, class_map) + struct.pack("<3d", 0, 0, 0) + struct.pack("<3d", 0, 0, 0) + \
        struct.pack("<9d", *matrix) + struct.pack("<3d", *origin)


def definition(v8, handle, name, components, count, is3d=True):
    disp = v8.display_record(props=0x0800 if is3d else 0, style=0, weight=0, color=0)
    head = v8.element_record(SHARED_CELL_DEF, 0x3000, 0, handle, display=disp, count=count,
                             body=definition_body((0, 0, 0), (10 * v8.UORS, 10 * v8.UORS, 0)),
                             linkages=v8.string_linkage(1, name))
    return [head] + components


def instance(v8, handle, name, origin, color=0, weight=0, style=0, level=3, flags=0, props=0, matrix=IDENTITY,
             component=False, linkages=b""):
    o = tuple(c * v8.UORS for c in origin) + (0.0,) * (3 - len(origin))
    disp = v8.display_record(props=0x0800 | props, style=style, weight=weight, color=color,
                             rng=(int(o[0]), int(o[1]), 0, int(o[0]) + 10 * v8.UORS, int(o[1]) + 10 * v8.UORS, 0))
    return v8.element_record(SHARED_CELL_INST, 0x5000 if component else 0x1000, level, handle, display=disp,
                             body=instance_body(o, flags, matrix=matrix),
                             linkages=v8.string_linkage(1, name) + linkages)


def line(v8, handle, a, b, color=9, level=3, cls=0):
    rec = bytearray(v8.drawn_record(v8.LINE, handle, level, [a, b], True, color=color, weight=0, style=0))
    # The class sits in the low four bits of the properties word (display record offset 8).
    if cls:
        rec[36 + 8] = (rec[36 + 8] & 0xF0) | cls
    return bytes(rec)


def definition_records(v8):
    box = [v8.drawn_record(v8.SHAPE, 0x2001, 3, BOX_SQUARE, True, color=BY_CELL_COLOR, weight=BY_CELL_WEIGHT,
                           style=BY_CELL_STYLE),
           line(v8, 0x2002, (0, 12), (10, 12), cls=2),
           line(v8, 0x2003, (0, 14), (10, 14), color=BY_CELL_COLOR, level=64)]
    records = definition(v8, DEF_HANDLES["BOX"], "BOX", box, len(box))
    nest = [instance(v8, 0x2011, "BOX", (0, 0), color=BY_CELL_COLOR, weight=BY_CELL_WEIGHT, style=BY_CELL_STYLE,
                     component=True),
            line(v8, 0x2012, (0, 16), (10, 16))]
    records += definition(v8, DEF_HANDLES["NEST"], "NEST", nest, len(nest))
    self_ = [instance(v8, 0x2021, "SELF", (1, 1), component=True), line(v8, 0x2022, (0, 0), (5, 5))]
    records += definition(v8, DEF_HANDLES["SELF"], "SELF", self_, len(self_))
    for k in range(CHAIN_LENGTH):
        h = CHAIN_FIRST + 4 * k
        parts = [line(v8, h + 1, (0, 0), (1, 1))]
        if k + 1 < CHAIN_LENGTH:
            parts.append(instance(v8, h + 2, f"C{k + 1}", (0.1, 0), component=True))
        records += definition(v8, h, f"C{k}", parts, len(parts))
    return records


def instance_records(v8):
    c45 = math.sqrt(0.5)
    turned = (c45, -c45, 0, c45, c45, 0, 0, 0, 1.0)
    doubled = (2.0, 0, 0, 0, 2.0, 0, 0, 0, 2.0)
    nest_dependency = v8.dependency_linkage(10000, 0, 0, 1, struct.pack("<Q", DEF_HANDLES["NEST"]))
    return [
        instance(v8, 0x3001, "BOX", (0, 0), color=5, weight=1),
        instance(v8, 0x3002, "BOX", (20, 0), color=3, flags=0x08),
        instance(v8, 0x3003, "BOX", (40, 0), weight=5, flags=0x10),
        instance(v8, 0x3004, "BOX", (60, 0), style=2, flags=0x20),
        instance(v8, 0x3005, "BOX", (80, 0), level=1, flags=0x01),
        instance(v8, 0x3006, "NEST", (0, 30), color=40, flags=0x08),
        instance(v8, 0x3007, "BOX", (20, 30), props=0x1000, matrix=turned),
        instance(v8, 0x3008, "SELF", (40, 30)),
        instance(v8, 0x3009, "C0", (60, 30)),
        instance(v8, 0x300A, "MISSING", (80, 30)),
        instance(v8, 0x300B, "box", (0, 60), matrix=doubled),
        instance(v8, 0x300C, "BOX", (30, 60), linkages=nest_dependency),
    ]


def make(out, tmp, v8):
    name = "shared_cells.dgn"
    root = f"{tmp}/{name}"
    v8.geometry_folder(root, True, graphic=instance_records(v8))
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                    v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table] +
                                                    v8.nonmodel_records()[1:4] + definition_records(v8)))
    v8.pack_folder(root, f"{out}/{name}")
    make_styled_cells(out, tmp, v8)
    make_patterns(out, tmp, v8)
    make_tags(out, tmp, v8)


# shared_styles.dgn (2D, master units of 10000 UORs): styled.dgn's line style table (entry 8, a
# design line code) and 2D definitions:
#   DASHED  a line of style 8 (colour 1);
#   OUTER   an instance of DASHED scaled by 3;
#   ORDER   lines of priorities 5 (colour 1), 1 (colour 2) and 5 (colour 3) and a tag set (no
#           graphics element): drawn 2, 1, 3, the set last.
# Instances (handle: what): 0x5101 DASHED at (0, 0); 0x5102 DASHED at (0, 20) scaled by 2;
# 0x5103 OUTER at (0, 40); 0x5104 ORDER at (40, 0). 0x5105 a line of style 8 in the model.
STYLED_DEFS = {"DASHED": 0x5000, "OUTER": 0x5010, "ORDER": 0x5020}


def with_priority(record, priority):
    rec = bytearray(record)
    rec[40:44] = struct.pack("<I", priority)  # the display record's priority word
    return bytes(rec)


def styled_definition_records(v8):
    tripled = (3.0, 0, 0, 0, 3.0, 0, 0, 0, 3.0)
    dashed = [v8.drawn_record(v8.LINE, 0x5001, 3, [(0, 0), (10, 0)], False, color=1, weight=0, style=8)]
    outer = [instance(v8, 0x5011, "DASHED", (0, 0), matrix=tripled, component=True)]
    order = [with_priority(v8.drawn_record(v8.LINE, 0x5021, 3, [(0, 0), (10, 0)], False, color=1, weight=0, style=0), 5),
             with_priority(v8.drawn_record(v8.LINE, 0x5022, 3, [(0, 2), (10, 2)], False, color=2, weight=0, style=0), 1),
             v8.element_record(39, 0x4000, 0, 0x5023, body=tag_set_body(v8, []), linkages=v8.string_linkage(1, "Inner")),
             with_priority(v8.drawn_record(v8.LINE, 0x5024, 3, [(0, 4), (10, 4)], False, color=3, weight=0, style=0), 5)]
    records = []
    for name, parts in (("DASHED", dashed), ("OUTER", outer), ("ORDER", order)):
        records += definition(v8, STYLED_DEFS[name], name, parts, len(parts), is3d=False)
    return records


def make_styled_cells(out, tmp, v8):
    import linestyle_gen
    doubled = (2.0, 0, 0, 0, 2.0, 0, 0, 0, 2.0)
    name = "shared_styles.dgn"
    root = f"{tmp}/{name}"
    graphic = [instance(v8, 0x5101, "DASHED", (0, 0)),
               instance(v8, 0x5102, "DASHED", (0, 20), matrix=doubled),
               instance(v8, 0x5103, "OUTER", (0, 40)),
               instance(v8, 0x5104, "ORDER", (40, 0)),
               v8.drawn_record(v8.LINE, 0x5105, 3, [(0, 60), (10, 60)], False, color=1, weight=0, style=8,
                               component=False)]
    v8.geometry_folder(root, False, graphic=graphic)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                    v8.level_records(0x300, v8.GEOMETRY_LEVELS) +
                                                    [v8.color_table_record(0x3F0)] + linestyle_gen.styled_nonmodel(v8) +
                                                    v8.nonmodel_records()[1:4] + styled_definition_records(v8)))
    v8.pack_folder(root, f"{out}/{name}")


# patterns.dgn (2D, master units of 10000 UORs): region cells of an outer square and two holes
# carrying a pattern linkage (lengths in UORs, the lattice through the outer square's first
# vertex): HATCH linear, spacing 1.5 at 0.5 rad in colour 4; CROSS at (80, 0), spacings 2 and 3
# at 0.3 and 1.9 rad in colour 2. patterns_hostile.dgn: TINY, spacing 1e-6 units over a square
# of 10^4 units, stopped at the cap, then HATCH, which still draws.
PATTERN_REGIONS = {
    "HATCH": dict(handle=0x4000, at=(0, 0), kind=0, families=[(0.5, 1.5)], color=4),
    "CROSS": dict(handle=0x4100, at=(80, 0), kind=1, families=[(0.3, 2.0), (1.9, 3.0)], color=2),
}
PATTERN_OUTER = [(0, 0), (60, 0), (60, 40), (0, 40)]
PATTERN_HOLES = [[(10, 10), (25, 10), (25, 30), (10, 30)], [(35, 10), (50, 10), (50, 30), (35, 30)]]
TINY = dict(handle=0x4200, at=(0, 60), size=10000, spacing=1e-6)
# SYMBOL at (160, 0): the definition DOT (a square of one master unit) on a lattice at 0.3 rad,
# spacings 2 and 2 between the symbols, scale 1.
SYMBOL = dict(handle=0x4400, at=(160, 0), definition=0x4300, angle=0.3, spaces=(2.0, 2.0), scale=1.0, size=1.0)


def pattern_linkage(v8, kind, families, color=None):
    (a1, d1) = families[0]
    presence = 0x3 if kind == 0 else 0xF
    data = struct.pack("<dd", d1 * v8.UORS, a1)
    if kind == 1:
        (a2, d2) = families[1]
        data += struct.pack("<dd", d2 * v8.UORS, a2)
    if color is not None:
        presence |= 0x200
        data += struct.pack("<i", color)
    return v8.user_linkage(32040, struct.pack("<I", presence) + data)


def symbol_linkage(v8, angle, spaces, scale):
    data = struct.pack("<5d", spaces[0] * v8.UORS, angle, spaces[1] * v8.UORS, angle + math.pi / 2, scale)
    return v8.user_linkage(32040, struct.pack("<I", 0x3F) + data)


def symbol_records(v8):
    """The DOT definition (non-model) and the SYMBOL region naming it by dependency 10004."""
    r = SYMBOL
    side = r["size"]
    dot = definition(v8, r["definition"], "DOT", [v8.drawn_record(v8.SHAPE, r["definition"] + 1, 3,
                                                                  [(0, 0), (side, 0), (side, side), (0, side)],
                                                                  True, color=BY_CELL_COLOR)], 1)
    outer, holes = moved(PATTERN_OUTER, r["at"]), [moved(h, r["at"]) for h in PATTERN_HOLES]
    everything = outer + [p for h in holes for p in h]
    names = v8.dependency_linkage(10004, 0, 0, 1, struct.pack("<Q", r["definition"]))
    region = [v8.drawn_cell(r["handle"], "SYMBOL", outer[0], 1 + len(holes), False, everything, color=6,
                            linkages=symbol_linkage(v8, r["angle"], r["spaces"], r["scale"]) + names)]
    region.append(v8.drawn_record(v8.SHAPE, r["handle"] + 1, 3, outer, False))
    for i, hole in enumerate(holes):
        region.append(v8.drawn_record(v8.SHAPE, r["handle"] + 2 + i, 3, hole, False, props=0x8000))
    return dot, region


def moved(points, at):
    return [(x + at[0], y + at[1]) for x, y in points]


def pattern_records(v8):
    records = []
    for name, r in PATTERN_REGIONS.items():
        outer, holes = moved(PATTERN_OUTER, r["at"]), [moved(h, r["at"]) for h in PATTERN_HOLES]
        everything = outer + [p for h in holes for p in h]
        records.append(v8.drawn_cell(r["handle"], name, outer[0], 1 + len(holes), False, everything, color=1,
                                     linkages=pattern_linkage(v8, r["kind"], r["families"], r["color"])))
        records.append(v8.drawn_record(v8.SHAPE, r["handle"] + 1, 3, outer, False))
        for i, hole in enumerate(holes):
            records.append(v8.drawn_record(v8.SHAPE, r["handle"] + 2 + i, 3, hole, False, props=0x8000))
    return records


def hostile_pattern_records(v8):
    s = TINY["size"]
    square = moved([(0, 0), (s, 0), (s, s), (0, s)], TINY["at"])
    return [v8.drawn_record(v8.SHAPE, TINY["handle"], 3, square, False, component=False,
                            linkages=pattern_linkage(v8, 0, [(0.0, TINY["spacing"])]))] + pattern_records(v8)[:4]


def make_patterns(out, tmp, v8):
    dot, region = symbol_records(v8)
    for name, records in (("patterns.dgn", pattern_records(v8) + region),
                          ("patterns_hostile.dgn", hostile_pattern_records(v8))):
        root = f"{tmp}/{name}"
        v8.geometry_folder(root, False, graphic=records)
        v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                        v8.level_records(0x300, v8.GEOMETRY_LEVELS) +
                                                        [v8.color_table_record(0x3F0)] + dot))
        v8.pack_folder(root, f"{out}/{name}")


# tags.dgn (3D): the tag set "Title" (handle 0x5000) with a definition of each value type (its
# flags words kept as read, one with bit 0x8), and tags of each type in the model naming it by
# dependency 10007: a text, a text of characters past 8 bits (the 16-bit form), a 16-bit and a
# 32-bit integer, a double and three bytes, in the design's TrueType font 1024 (DejaVu Sans), so
# that a PDF keeps them as text. Hostile: a set whose data size is 2^32 - 1 and a
# second whose binary default claims 65535 bytes; a tag whose text claims 65535 bytes.
TAG_SET = 0x5000
TAG_FONT = 1024
TAG_DEFINITIONS = [  # (id, name, prompt, type, flags, default bytes)
    (0, "Name", "Part name", 1, 0, b"none\0"),
    (1, "Count", "How many", 2, 0x8, struct.pack("<h", 2)),
    (2, "Serial", "Serial number", 3, 0, struct.pack("<i", 7)),
    (3, "Ratio", "Ratio", 4, 0, struct.pack("<d", 0.5)),
    (4, "Blob", "Bytes", 5, 0, b"\x09\x08"),
]
TAGS = [  # (handle, definition id, type, value bytes, the value dgn-inspect shows)
    (0x5101, 0, 1, b"Widget\0", "Widget"),
    (0x5102, 0, 1, b"\xff\xfe" + "Größe→".encode("utf-16-le") + b"\0\0", "Größe→"),
    (0x5103, 1, 2, struct.pack("<h", -42), "-42"),
    (0x5104, 2, 3, struct.pack("<i", 123456), "123456"),
    (0x5105, 3, 4, struct.pack("<d", 2.5), "2.5"),
    (0x5106, 4, 5, b"\x01\x02\x03", "010203"),
]


def tag_set_body(v8, definitions, data_size=None):
    block = b""
    for ident, name, prompt, type_, flags, value in definitions:
        size = len(value) - 1 if type_ == 1 else (len(value) if type_ == 5 else 0)
        block += name.encode() + b"\0" + struct.pack("<H", ident) + prompt.encode() + b"\0" + \
            struct.pack("<HHH", type_, size, flags) + b"\0" + value
    size = len(block)
    if size % 2:
        block += b"\0"
    stated = size if data_size is None else data_size
    return struct.pack("<iIiIII", 0, 0x74536574, 3969, v8.store_checksum(block), stated, stated) + block


def tag_body(origin, definition, type_, value, flags=1, height=2.0, size=None, font=0):
    body = struct.pack("<3d3d", 0, 0, 0, 0, 0, 0) + struct.pack("<hHi", 3, flags, 0) + struct.pack("<3d", *origin)
    body += struct.pack("<3d", 0, 0, 0) + struct.pack("<HHhH", definition, type_, 0, 0)
    body += struct.pack("<5d", 0, 0, 0, height / 0.006, height / 0.006) + struct.pack("<4d", 1, 0, 0, 0)
    body += struct.pack("<Iiii", 0, 0, 0, font) + struct.pack("<HBBi", 0, 0, 0, 0)
    body += struct.pack("<Hhi", len(value) if size is None else size, 0, 0) + value
    return body + (b"\0" if len(body) % 2 else b"")


def tag_records(v8):
    set_dependency = v8.dependency_linkage(10007, 0, 0, 1, struct.pack("<Q", TAG_SET))
    records = []
    for i, (handle, definition, type_, value, _) in enumerate(TAGS):
        o = (0.0, -10.0 * i * v8.UORS, 0.0)
        disp = v8.display_record(props=0x0800, color=3, rng=(0, int(o[1]), 0, 100000, int(o[1]) + 20000, 0))
        records.append(v8.element_record(37, 0x1000, 3, handle, display=disp, body=tag_body(o, definition, type_, value, height=2.0 * v8.UORS,
                                                                                      font=TAG_FONT),
                                         linkages=set_dependency))
    return records


def association_linkage(v8, handle):
    """A tag's association with the element it describes: root id 10000, application value 1, the
    flags word 2306 (association points), one origin association point naming the handle."""
    return v8.user_linkage(22224, struct.pack("<hhhh", 10000, 1, 2306, 1) + struct.pack("<4h", 7, 0, 0, 0) +
                           struct.pack("<Q", handle) + bytes(28))


def hostile_tag_records(v8):
    disp = v8.display_record(props=0x0800, color=3)
    return [v8.element_record(37, 0x1000, 3, 0x5201, display=disp,
                              body=tag_body((0.0, 0.0, 0.0), 0, 1, b"ab\0", size=0xFFFF))]


def make_tags(out, tmp, v8):
    for name, graphic, extra in (("tags.dgn", tag_records(v8), []),
                                 ("tags_hostile.dgn", hostile_tag_records(v8),
                                  [v8.element_record(39, 0x0000, 0, 0x5002, body=tag_set_body(v8, TAG_DEFINITIONS[:1],
                                                                                             0xFFFFFFFF),
                                                     linkages=v8.string_linkage(1, "Huge")),
                                   v8.element_record(39, 0x0000, 0, 0x5003,
                                                     body=tag_set_body(v8, [(0, "B", "", 5, 0, b"\x01")])[:24] +
                                                     b"B\0\0\0\0\x05\x00\xff\xff\x00\x00\x00\x01\x00",
                                                     linkages=v8.string_linkage(1, "Claims"))])):
        root = f"{tmp}/{name}"
        v8.geometry_folder(root, True, graphic=graphic)
        tag_set = v8.element_record(39, 0x0000, 0, TAG_SET, body=tag_set_body(v8, TAG_DEFINITIONS),
                                    linkages=v8.string_linkage(1, "Title"))
        v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                        v8.level_records(0x300, v8.GEOMETRY_LEVELS) +
                                                        [v8.color_table_record(0x3F0)] + [tag_set] + extra +
                                                        [v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
                                                         v8.font_record(0x31, TAG_FONT, "DejaVu Sans")]))
        v8.pack_folder(root, f"{out}/{name}")
