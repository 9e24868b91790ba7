#!/usr/bin/python3
"""Mesh designs: the six mesh kinds (type 105) over their matrices (101 header, 102 integer data,
103 double data), with data sets split over data components where they pass a component's
capacity (32518 integers; 16257 values of 3D entries, 16258 of 2D ones).

  mesh_gen.py OUT   writes OUT/mesh_kinds.dgn, OUT/mesh_splits.dgn, OUT/mesh_hostile.dgn

make_v8.py calls make_meshes(out, tmp) with the other designs. MESHES lists what each design's
elements hold, so that tests can check what is drawn against the input.
"""

import math
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

MESH, MATRIX, INT_DATA, DOUBLE_DATA = 105, 101, 102, 103
INT_CAP, P3_CAP, P2_CAP = 32518, 16257, 16258
MESH_LEVEL = 64


class Handles:
    def __init__(self, first):
        self.next = first

    def __call__(self):
        h = self.next
        self.next += 1
        return h


def matrix_header_body(per_entry, per_row, tag, marker, indexed_by, reserved_word=0, reserved=bytes(70)):
    return struct.pack("<h", reserved_word) + reserved + struct.pack("<5i", per_entry, per_row, tag, marker,
                                                                      indexed_by)


def data_body(values, is_double, flags, count=None, stated=None, reserved_word=0, reserved=bytes(70), value=0):
    n = len(values) if stated is None else stated
    head = struct.pack("<h", reserved_word) + reserved + struct.pack("<IiIi", n, len(values) if count is None else count,
                                                                      flags, value)
    return head + struct.pack("<%d%s" % (len(values), "d" if is_double else "i"), *values)


# Data flags: class code, width code << 4, for integers secondary code << 8 and marker bit 12,
# for doubles marker bit 8.
def int_flags(marker=1):
    return 2 | 2 << 4 | 1 << 8 | marker << 12


def double_flags(class_code, width, marker):
    return class_code | width << 4 | marker << 8


def data_set(handles, tag, values, is_double, per_entry=1, per_row=1, marker=0, indexed_by=0, flags=None,
             capacity=None, parts=None):
    """A matrix header and its data components: records, and the count of records below the mesh."""
    if capacity is None:
        capacity = INT_CAP if not is_double else (P2_CAP if per_entry == 2 else P3_CAP)
    if parts is None:
        parts = [values[i:i + capacity] for i in range(0, len(values), capacity)] or [[]]
    if flags is None:
        flags = int_flags() if not is_double else double_flags(1, 3, 0)
    recs = [v8.element_record(MATRIX, 0x6000, 0, handles(), count=len(parts),
                              body=matrix_header_body(per_entry, per_row, tag, marker, indexed_by))]
    for part in parts:
        recs.append(v8.element_record(DOUBLE_DATA if is_double else INT_DATA, 0x4000, 0, handles(),
                                      body=data_body(part, is_double, flags)))
    return recs


def loops_values(loops):
    out = []
    for loop in loops:
        out += list(loop) + [0]
    return out


def flat(points):
    return [c for p in points for c in p]


def mesh_record(handles, kind, sets, color=3, rng=(0, 0, 0, 100000, 100000, 10000), linkages=b""):
    body = [r for s in sets for r in s]
    disp = v8.display_record(props=0x0800, style=0, weight=1, color=color, rng=rng)
    head = v8.element_record(MESH, 0x3000, MESH_LEVEL, handles(), display=disp, count=len(body),
                             body=struct.pack("<i", kind), linkages=linkages)
    return [head] + body


# ---- what the designs hold ----

def coordinates(handles, points, per_row, indexed_by):
    return data_set(handles, 2, flat(points), True, per_entry=3, per_row=per_row, indexed_by=indexed_by,
                    flags=double_flags(1, 3, 0))


def face_loops(handles, points, loops, color_table=None, color_loops=None, double_colors=None,
               double_loops=None, normals=None, normal_loops=None, params=None, param_loops=None, color=3,
               linkages=b""):
    sets = [data_set(handles, 1, loops_values(loops), False, marker=-1),
            coordinates(handles, points, 1, 1)]
    if color_table is not None:
        sets.append(data_set(handles, 11, loops_values(color_loops), False, marker=-1))
        sets.append(data_set(handles, 12, color_table, False, indexed_by=11))
    if double_colors is not None:
        sets.append(data_set(handles, 7, loops_values(double_loops), False, marker=-1))
        sets.append(data_set(handles, 8, flat(double_colors), True, per_entry=3, indexed_by=7))
    if normals is not None:
        sets.append(data_set(handles, 3, loops_values(normal_loops), False, marker=-1))
        sets.append(data_set(handles, 4, flat(normals), True, per_entry=3, indexed_by=1,
                             flags=double_flags(3, 3, 1)))
    if params is not None:
        sets.append(data_set(handles, 5, loops_values(param_loops), False, marker=-1))
        sets.append(data_set(handles, 6, flat(params), True, per_entry=2, indexed_by=5,
                             flags=double_flags(1, 2, 0)))
    return mesh_record(handles, 1, sets, color=color, linkages=linkages)


def grid_points(rows, cols, x0, y0, step, wave=0.0):
    return [[(x0 + c * step, y0 + r * step, wave * math.sin(r + c)) for c in range(cols)] for r in range(rows)]


def kinds_records():
    h = Handles(0xD00)
    recs = []
    # Face loops: a 3 x 3 block of quads less one, split in two by a hidden diagonal, each face
    # coloured through the colour table (red, green, blue, yellow).
    pts = [(x * 10000.0, y * 10000.0, 0.0) for y in range(3) for x in range(3)]
    loops = [[1, 2, 5, 4], [2, 3, -6, 5], [4, 5, 8, 7], [-5, 6, 9], [5, -9, 8]]
    color_loops = [[1] * 4, [2] * 4, [3] * 4, [4] * 3, [4] * 3]
    recs += face_loops(h, pts, loops, color_table=[3, 2, 1, 4], color_loops=color_loops)
    # Face loops with double colours: orange, a colour past 1 (clamped), and the no-colour entry
    # (the element's colour, 5).
    pts2 = [(x, y, 0.0) for x, y in ((40000, 0), (60000, 0), (60000, 20000), (40000, 20000), (70000, 10000))]
    recs += face_loops(h, pts2, [[1, 2, 3], [1, 3, 4], [2, 5, 3]], double_colors=[(1, 0.5, 0), (1.5, 0.2, -0.0),
                                                                               (-1, -1, -1)],
                       double_loops=[[1, 1, 1], [2, 2, 2], [3, 3, 3]], color=5)
    # A point cloud, which draws nothing.
    recs += mesh_record(h, 2, [coordinates(h, [(i * 1000.0, 30000.0, 0.0) for i in range(12)], 12, 0)])
    # Two triangles and two quads.
    tris = [(0, 40000, 0), (10000, 40000, 0), (5000, 50000, 0), (10000, 40000, 0), (20000, 40000, 0),
            (15000, 50000, 0)]
    recs += mesh_record(h, 3, [coordinates(h, [tuple(map(float, p)) for p in tris], 3, 1)], color=1)
    quads = [(30000, 40000, 0), (40000, 40000, 0), (40000, 50000, 0), (30000, 50000, 0),
             (45000, 40000, 0), (55000, 42000, 0), (52000, 50000, 0), (44000, 48000, 0)]
    recs += mesh_record(h, 4, [coordinates(h, [tuple(map(float, p)) for p in quads], 4, 1)], color=2)
    # A triangle grid of 3 rows by 4 columns and a quad grid of 4 rows by 5 columns.
    tg = grid_points(3, 4, 0.0, 60000.0, 5000.0)
    recs += mesh_record(h, 5, [coordinates(h, [p for row in tg for p in row], 4, 0)], color=4)
    qg = grid_points(4, 5, 30000.0, 60000.0, 5000.0, wave=2000.0)
    qg[1][2] = (41000.0, 66500.0, 0.0)
    recs += mesh_record(h, 6, [coordinates(h, [p for row in qg for p in row], 5, 0)], color=6)
    return recs


def splits_records():
    h = Handles(0xE00)
    recs = []
    # 10839 points (32517 values): 16257, 16257 and 3 values.
    recs += mesh_record(h, 2, [coordinates(h, [(float(i), float(i % 7), 1.0) for i in range(10839)], 1, 0)])
    # 5419 points fit one component exactly.
    recs += mesh_record(h, 2, [coordinates(h, [(float(i), 2.0, 3.0) for i in range(5419)], 1, 0)])
    # 10000 triangles of face loops (40000 loop values: 32518 and 7482) with 16259 texture
    # parameters (32518 values: 16258, 16258 and 2), over 16259 points.
    n = 16259
    pts = [(float(i % 130) * 100, float(i // 130) * 100, 0.0) for i in range(n)]
    loops = [[i + 1, i + 2, i + 131] for i in range(10000)]
    params = [((i % 130) / 129.0, (i // 130) / 125.0) for i in range(n)]
    recs += face_loops(h, pts, loops, params=params, param_loops=loops)
    # Exactly 32518 loop values in one integer component.
    loops = [[1, 2, 3, 4]] * 6502 + [[1, 2, 3], [1, 3, 4]]
    assert len(loops_values(loops)) == INT_CAP
    recs += face_loops(h, [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)], loops)
    # 16258 values of a 3D table pass one component: 16257 and one point more in a second.
    recs += mesh_record(h, 3, [coordinates(h, [(float(i), 0.0, 0.0) for i in range(5421)], 3, 1)])
    return recs


def hostile_records():
    h = Handles(0xF00)
    recs = []
    # A data component whose count claims 2^32 - 1 values.
    bad = [v8.element_record(MATRIX, 0x6000, 0, h(), count=1, body=matrix_header_body(3, 1, 2, 0, 0)),
           v8.element_record(DOUBLE_DATA, 0x4000, 0, h(), body=data_body([1.0, 2.0, 3.0], True,
                                                                           double_flags(1, 3, 0),
                                                                           stated=0xFFFFFFFF))]
    recs += mesh_record(h, 2, [bad])
    # A grid whose coordinate set has rows of 0 points, and one of no rows at all.
    recs += mesh_record(h, 5, [data_set(h, 2, [1.0, 2.0, 3.0], True, per_entry=3, per_row=0)])
    recs += mesh_record(h, 6, [data_set(h, 2, [], True, per_entry=3, per_row=7)])
    # NaN coordinates in a quad grid and in face loops.
    g = grid_points(3, 3, 0.0, 0.0, 1000.0)
    g[1][1] = (float("nan"), 0.0, 0.0)
    recs += mesh_record(h, 6, [coordinates(h, [p for row in g for p in row], 3, 0)])
    recs += face_loops(h, [(0.0, 0.0, 0.0), (1000.0, 0.0, 0.0), (float("nan"), 1000.0, 0.0), (0.0, 1000.0, 0.0)],
                       [[1, 2, 3], [1, 2, 4]])
    # A face naming a vertex past the points, beside a good one; a loop count of 2^31 - 1.
    recs += face_loops(h, [(0.0, 0.0, 0.0), (1000.0, 0.0, 0.0), (0.0, 1000.0, 0.0)],
                       [[1, 2, 3], [1, 2, 99], [1, 2147483647, 3], [-2147483647, 1, 2]])
    # A colour table without its index loops or a per-face list: the mesh does not load.
    recs += mesh_record(h, 1, [data_set(h, 1, loops_values([[1, 2, 3]]), False, marker=-1),
                               coordinates(h, [(0.0, 0.0, 0.0), (1000.0, 0.0, 0.0), (0.0, 1000.0, 0.0)], 1, 1),
                               data_set(h, 12, [1], False, indexed_by=11)])
    return recs


MESHES = {"mesh_kinds.dgn": kinds_records, "mesh_splits.dgn": splits_records, "mesh_hostile.dgn": hostile_records}


# The colours the meshes take, far apart so that a picture tells every face from its neighbours:
# 1 red, 2 green, 3 blue, 4 yellow, 5 magenta, 6 cyan; the others as the other designs have them.
MESH_COLORS = {1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255), 4: (255, 255, 0), 5: (255, 0, 255),
               6: (0, 255, 255)}


def mesh_color_entry(i):
    return MESH_COLORS.get(i, v8.color_table_entry(i))


def mesh_folder(root, records):
    model = (0, "Meshes", "Mesh kinds", 0, True, "m", "mm", "m", 10000.0, None)
    v8.load_folder(root, graphic=records, model=model)
    table = v8.color_table_record(0x3F0, v8.COLOR_BACKGROUND, mesh_color_entry)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] + [table]
                                                     + v8.nonmodel_records()[1:]))


def make_meshes(out, tmp):
    for name, records in MESHES.items():
        root = f"{tmp}/{name}"
        mesh_folder(root, records())
        v8.pack_folder(root, f"{out}/{name}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        make_meshes(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
