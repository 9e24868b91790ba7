#!/usr/bin/python3
"""Multiline designs: walls (type 36) with caps, joints, breaks, fills and line style scales in a
2D model, a 3D multiline, and a multiline style table (type 96, kind 6) with its styles (type 95).

  multiline_gen.py OUT   writes OUT/multiline_walls.dgn and OUT/multiline_hostile.dgn

WALLS lists each wall's work line (master units), profile offsets and what it carries, so that tests
can check what is drawn against the input.
"""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402
import mesh_gen  # noqa: E402  (its colour table: 1 red, 2 green, 3 blue, 4 yellow)

MULTILINE, TABLE, RECORD = 36, 96, 95
STYLE_KIND = 6
LEVEL = 64
UORS = v8.UORS

USE_STYLE, USE_WEIGHT, USE_COLOR = 0x10000, 0x20000, 0x40000
INNER_ARCS, OUTER_ARC, CAP_LINE, FROM_PROFILES = 0x80000, 0x100000, 0x200000, 0x1000000
TO_END, FROM_START = 0x4000, 0x8000
CLOSED, JUSTIFIED = 0x0001, 0x8000


def symbology(flags=0, style=0, weight=0, color=0, level=0):
    return struct.pack("<5I", flags, style & 0xFFFFFFFF, weight & 0xFFFFFFFF, color, level)


def multiline_body(points, profiles, caps=(symbology(),) * 3, angles=(0.0, 0.0), flags=0, justification=0,
                   breaks=None, style_handle=0, z_axis=(0.0, 0.0, 1.0), counts=None, kept=3, claimed=None):
    """The element data: `profiles` are (offset, symbology bytes); `breaks` maps a point index to
    (mask, flags, offset, length) tuples in master units. `counts` overrides (points, profiles),
    `claimed` the break count the first point states."""
    breaks = breaks or {}
    n, m = counts if counts else (len(points), len(profiles))
    total = sum(len(b) for b in breaks.values())
    out = struct.pack("<ddiHBBBBH3BBdQd", angles[0], angles[1], 0, n, kept, m, 0, total % 256, flags, 0, 0, 0,
                      justification, 0.0, style_handle, 0.0)
    out += b"".join(caps) + struct.pack("<3I", 0, 0, 0) + struct.pack("<3d", *z_axis)
    for offset, sym in profiles:
        out += struct.pack("<dI", offset * UORS, 0) + sym
    first = 0
    for i, p in enumerate(points):
        count = len(breaks.get(i, ()))
        stated = claimed if claimed is not None and i == 0 else count
        out += struct.pack("<3dIHHII", p[0] * UORS, p[1] * UORS, (p[2] if len(p) > 2 else 0) * UORS, 0, first, stated,
                           0, 0)
        first += count
    for i in range(len(points)):
        for mask, bflags, offset, length in breaks.get(i, ()):
            out += struct.pack("<IIddd", mask, bflags, offset * UORS, length * UORS, 0.0)
    return out


def line_scale_linkage(kind, lines, scale):
    """A line style modification linkage (31225) for multiline lines: kind 1-3 the start cap, the
    end cap or the joints, else the profile lines of the list, with a scale."""
    flags = 1 | 1 << 11 | 1 << 12
    mask = 0
    for i in lines:
        mask |= 1 << i
    tail = struct.pack("<II", 1 << (kind - 1), 2) if kind else struct.pack("<II", mask, 1)
    return v8.user_linkage(31225, struct.pack("<Id", flags, scale) + tail)


def multiline_record(handle, points, profiles, is3d=False, color=3, weight=1, style=0, linkages=b"", **fields):
    xs = [p[0] for p in points] or [0]
    ys = [p[1] for p in points] or [0]
    reach = max([abs(o) for o, _ in profiles] or [0]) + 1
    rng = (int((min(xs) - reach) * UORS), int((min(ys) - reach) * UORS), 0,
           int((max(xs) - min(xs) + 2 * reach) * UORS), int((max(ys) - min(ys) + 2 * reach) * UORS), 0)
    disp = v8.display_record(props=0x0800 if is3d else 0, style=style, weight=weight, color=color, rng=rng)
    return v8.element_record(MULTILINE, 0x1000, LEVEL, handle, display=disp,
                             body=multiline_body(points, profiles, **fields), linkages=linkages)


def style_block(name, profiles, caps=(symbology(weight=1),) * 3, style_word=0, words=(0, 0)):
    units = name.encode("utf-16-le")[:128]
    out = struct.pack("<iih", words[0], words[1], 0) + units + b"\0" * (128 - len(units))
    out += struct.pack("<hidd", 0, 0, 0.0, 0.0) + b"".join(caps) + struct.pack("<3i", 0, 0, 0)
    out += struct.pack("<B3BihhI2I", len(profiles), 0, 0, 0, style_word, 0, 0, 0, 0, 0)
    for offset, sym in profiles:
        out += struct.pack("<dI", offset * UORS, 0) + sym
    return out


def style_table(first_handle, styles):
    records = [v8.element_record(TABLE, 0x2400, STYLE_KIND, first_handle, count=len(styles), body=b"\0" * 12)]
    for i, (name, profiles, caps) in enumerate(styles):
        records.append(v8.element_record(RECORD, 0x4400, STYLE_KIND, first_handle + 1 + i,
                                         body=style_block(name, profiles, caps, style_word=i + 1),
                                         linkages=v8.string_linkage(1, name)))
    return records


STYLES = [
    ("Wall 300", [(-0.15, symbology(USE_COLOR, color=1)), (0.0, symbology(USE_STYLE, style=2)),
                  (0.15, symbology(USE_COLOR | USE_WEIGHT, weight=3, color=4))],
     (symbology(CAP_LINE, weight=1), symbology(CAP_LINE | FROM_PROFILES, weight=1), symbology(CAP_LINE, weight=1))),
    ("Kerb", [(0.0, symbology()), (0.25, symbology(USE_COLOR, color=2))],
     (symbology(OUTER_ARC, weight=1), symbology(OUTER_ARC, weight=1), symbology(weight=1))),
]

RED, GREEN, BLUE, YELLOW = 1, 2, 3, 4
WALL = [(-0.15, symbology(USE_COLOR, color=RED)), (0.15, symbology(USE_COLOR, color=BLUE))]
CAPS = (symbology(CAP_LINE), symbology(CAP_LINE), symbology(CAP_LINE))

# (name, points, profiles, fields, linkages, 3D): the walls of a small plan.
WALLS = [
    # The outer walls: closed, with joint lines, a door and a window broken out.
    ("outer", [(0, 0), (12, 0), (12, 8), (0, 8), (0, 0)],
     [(0.0, symbology(USE_COLOR, color=RED)), (0.3, symbology(USE_COLOR, color=BLUE))],
     dict(flags=CLOSED, caps=CAPS, breaks={0: [(0b11, 0, 2, 1)], 2: [(0b01, 0, 4, 3)]}), b"", False),
    # An inner wall with line caps, ending at an angle, filled.
    ("inner", [(6, 0.3), (6, 5), (9, 5)], WALL,
     dict(caps=CAPS, angles=(1.5707963267948966, 1.0)), v8.fill_linkage(YELLOW), False),
    # A kerb of three profiles with arc caps whose halves take the profiles' colours, a joint.
    ("kerb", [(-3, -3), (5, -3), (15, -1)],
     [(-0.3, symbology(USE_COLOR, color=GREEN)), (0.0, symbology()), (0.3, symbology(USE_COLOR, color=RED))],
     dict(caps=(symbology(OUTER_ARC | INNER_ARCS | FROM_PROFILES), symbology(OUTER_ARC | USE_COLOR, color=BLUE),
                symbology(CAP_LINE | FROM_PROFILES)), justification=1, flags=JUSTIFIED),
     line_scale_linkage(0, [0, 2], 2.0) + line_scale_linkage(2, [], 0.5), False),
    # A fence whose middle profile breaks to the segment end and from its start.
    ("fence", [(-3, 10), (4, 10), (4, 14)], [(-0.2, symbology()), (0.0, symbology()), (0.2, symbology())],
     dict(caps=CAPS, breaks={0: [(0b010, TO_END, 3, 0)], 1: [(0b101, FROM_START, 0, 1.5)]}), b"", False),
]


def walls_records():
    records, handle = [], 0x200
    for _name, points, profiles, fields, linkages, is3d in WALLS:
        records.append(multiline_record(handle, points, profiles, is3d=is3d, linkages=linkages, **fields))
        handle += 1
    return records


def hostile_records():
    """Counts past the record, a break count past the breaks, a cap angle of 0, a zero normal."""
    pts, prof = [(0, 0), (5, 0), (5, 5)], WALL
    return [
        multiline_record(0x300, pts, prof, caps=CAPS, counts=(65535, 2)),
        multiline_record(0x301, pts, prof, caps=CAPS, counts=(3, 255)),
        multiline_record(0x302, pts, prof, caps=CAPS, breaks={0: [(1, 0, 1, 100)]}, claimed=40),
        # A break longer than its segment.
        multiline_record(0x306, pts, prof, caps=CAPS, breaks={1: [(3, 0, 2, 1000)]}),
        multiline_record(0x303, pts, prof, caps=CAPS, angles=(0.0, 0.0)),
        multiline_record(0x304, pts, prof, caps=CAPS, z_axis=(0.0, 0.0, 0.0)),
        multiline_record(0x305, [(0, 0)], prof, caps=CAPS),
    ]


def folder(root, graphic, is3d=False):
    model = (0, "Walls", "Multiline walls", 0, is3d, "m", "mm", "m", float(UORS), None)
    v8.load_folder(root, graphic=graphic, model=model)
    table = v8.color_table_record(0x3F0, v8.COLOR_BACKGROUND, mesh_gen.mesh_color_entry)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record(), table]
                                                     + v8.nonmodel_records() + style_table(0x100, STYLES)))


DESIGNS = {
    "multiline_walls.dgn": walls_records,
    "multiline_hostile.dgn": hostile_records,
}


def make_multilines(out, tmp):
    for name, records in DESIGNS.items():
        root = f"{tmp}/{name}"
        folder(root, records())
        v8.pack_folder(root, f"{out}/{name}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        make_multilines(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
