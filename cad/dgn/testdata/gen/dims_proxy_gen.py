"""Dimensions drawn from proxy cells, written with make_v8's record helpers (passed in as `v8`).

dims_proxy.dgn (3D, master units of 10000 UORs). Definitions in the non-model block:
  FLAG  an "F" (a line string of by-cell colour from (0, 0) up to (0, 10) and over to (6, 10)) and
        its bar, a line of colour 9 from (0, 5) to (4, 5);
  LOOP  a dimension whose proxy cell is LOOP itself, and a line.
Size-arrow dimensions in the model (handle: what), each with a proxy cell option and an element-id
dependency of value 7 naming its definition unless told otherwise; the option's origin is in UORs:
  0x6101 FLAG at (20, 10), no turn, colour 3;
  0x6102 FLAG at (60, 10) turned 30 degrees, colour 4;
  0x6103 FLAG at (100, 10) scaled by 2;
  0x6104 FLAG at (140, 10) mirrored in x;
  0x6105 dependency value 5: no proxy cell;
  0x6106 no dependency linkage;
  0x6107 a dependency naming the dimension itself;
  0x6108 a dependency naming a handle that is not there;
  0x6109 a rotation that is not a number (skipped with a warning);
  0x610A a check word that does not match (stale: no proxy cell);
  0x610B LOOP at (20, 40): its dimension reaches LOOP again.
Then a line, which draws whatever the dimensions did.
The `PLACEMENTS` table is what the numpy check compares the drawn placements with.
"""

import math
import struct

import dims_gen
import dims_walk
import shcells_gen

DEFS = {"FLAG": 0x6000, "LOOP": 0x6010}
C30, S30 = math.cos(math.pi / 6), math.sin(math.pi / 6)
IDENTITY = (1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0)
# handle: (origin in master units, rotation row by row)
PLACEMENTS = {
    0x6101: ((20.0, 10.0, 0.0), IDENTITY),
    0x6102: ((60.0, 10.0, 0.0), (C30, -S30, 0, S30, C30, 0, 0, 0, 1.0)),
    0x6103: ((100.0, 10.0, 0.0), (2.0, 0, 0, 0, 2.0, 0, 0, 0, 2.0)),
    0x6104: ((140.0, 10.0, 0.0), (-1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0)),
}
COLORS = {0x6101: 3, 0x6102: 4, 0x6103: 5, 0x6104: 6}
# The F's line string, in master units.
FLAG_POINTS = [(0, 0), (0, 10), (6, 10)]


def proxy_block(origin, rotation):
    """The type-18 block: three kept words, the origin (UORs), the rotation, the check word (0 until
    the record is known) and three kept words."""
    o = tuple(c * 10000 for c in origin)
    return bytes([56, 18]) + struct.pack("<3h3d9dH3h", 0, 0, 0, *o, *rotation, 0, 0, 0, 0)


def dimension(v8, handle, origin, rotation, color=7, dependency=None, value=7, stale=False, component=False):
    """A 3D size-arrow dimension with two points, the proxy block and, unless `dependency` is
    False, an element-id dependency of `value` naming `dependency`; the check word is the record's
    word sum (off by one when stale)."""
    x, y = origin[0] * 10000, origin[1] * 10000
    points = [((x, y, 0.0), 0.0, 0.0, 0, 0, {}), ((x + 50000, y, 0.0), 0.0, 0.0, 0, 0, {})]
    block = proxy_block(origin, rotation)
    body = dims_gen.dimension_body(1, points, [block], True, rotation=[1.0, 0.0, 0.0, 0.0])
    links = b"" if dependency is False else v8.dependency_linkage(10001, value, 0, 1, struct.pack("<Q", dependency))
    disp = v8.display_record(props=0x0800, color=color, rng=(int(x), int(y), 0, int(x) + 60000, int(y) + 100000, 0))
    # The low byte of the level word is the record's subtype, the kind (1).
    rec = bytearray(v8.element_record(dims_gen.DIMENSION, 0x5000 if component else 0x1000, 1, handle,
                                      display=disp, body=body, linkages=links))
    total = dims_walk.word_sum(bytes(rec), len(links))
    at = 108 + 200 + 48 * len(points) + 104
    struct.pack_into("<H", rec, at, (total + (1 if stale else 0)) & 0xFFFF)
    return bytes(rec)


def definition_records(v8):
    by_cell = shcells_gen.BY_CELL_COLOR
    flag = [v8.drawn_record(v8.LINE_STRING, 0x6001, 3, FLAG_POINTS, True, color=by_cell,
                            weight=0, style=0),
            v8.drawn_record(v8.LINE, 0x6002, 3, [(0, 5), (4, 5)], True, color=9, weight=0, style=0)]
    records = shcells_gen.definition(v8, DEFS["FLAG"], "FLAG", flag, len(flag))
    loop = [dimension(v8, 0x6011, (0, 0, 0), IDENTITY, dependency=DEFS["LOOP"], component=True),
            v8.drawn_record(v8.LINE, 0x6012, 3, [(0, 0), (3, 3)], True, color=2, weight=0, style=0)]
    records += shcells_gen.definition(v8, DEFS["LOOP"], "LOOP", loop, len(loop))
    return records


def dimension_records(v8):
    flag = DEFS["FLAG"]
    nan_turn = (float("nan"),) + IDENTITY[1:]
    out = [dimension(v8, h, o, r, color=COLORS[h], dependency=flag) for h, (o, r) in PLACEMENTS.items()]
    out += [
        dimension(v8, 0x6105, (20, 70, 0), IDENTITY, dependency=flag, value=5),
        dimension(v8, 0x6106, (40, 70, 0), IDENTITY, dependency=False),
        dimension(v8, 0x6107, (60, 70, 0), IDENTITY, dependency=0x6107),
        dimension(v8, 0x6108, (80, 70, 0), IDENTITY, dependency=0x7777),
        dimension(v8, 0x6109, (100, 70, 0), nan_turn, dependency=flag),
        dimension(v8, 0x610A, (120, 70, 0), IDENTITY, dependency=flag, stale=True),
        dimension(v8, 0x610B, (20, 40, 0), IDENTITY, dependency=DEFS["LOOP"]),
        v8.drawn_record(v8.LINE, 0x610C, 3, [(0, -5), (150, -5)], True, color=1, weight=0, style=0,
                        component=False),
    ]
    return out


def make(out, tmp, v8):
    name = "dims_proxy.dgn"
    root = f"{tmp}/{name}"
    v8.geometry_folder(root, True, graphic=dimension_records(v8))
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                    v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table] +
                                                    v8.nonmodel_records()[1:4] + definition_records(v8)))
    v8.pack_folder(root, f"{out}/{name}")
