"""B-spline surface designs for make_v8.py: surface headers (type 24) with their pole rows (21),
weight rows (28), knots (26) and boundaries (25), open, closed, rational, and trimmed with holes.
The surfaces are also given as plain data (SURFACES) so that tests can evaluate them with scipy.

bsurfaces.dgn: the surfaces of SURFACES in a 3D model, each at handle 0x7000 + 0x100 * index.
bsurfaces_hostile.dgn: a closed direction of order 4 on 4 poles, a boundary of 100000 points in
pieces of 151, loops that cross, a pole row missing, decreasing knots, then a line that must
still draw."""

import math
import struct

SURFACE, BOUNDARY, POLES, KNOTS, WEIGHTS = 24, 25, 21, 26, 28
LEVEL = 4  # "Curves", colour 160


def circle(cu, cv, r, n):
    return [(cu + r * math.cos(2 * math.pi * i / n), cv + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def grid(nu, nv, dx=0.0):
    """Poles (u index i, v index j) of a gently curved sheet, in master units."""
    return [[(dx + 2.0 * i, 1.5 * j + 0.2 * i, math.sin(0.9 * i) + math.cos(0.7 * j) + 0.1 * i * j)
             for j in range(nv)] for i in range(nu)]


def tube(nu, nv, dx=0.0):
    """Poles of a tube closed in u: a ring per u index around the v axis."""
    return [[(dx + 3 * math.cos(2 * math.pi * i / nu), 2.0 * j, 3 * math.sin(2 * math.pi * i / nu) + 4)
             for j in range(nv)] for i in range(nu)]


# name, U flags, V flags, poles [i][j], stored U knots, stored V knots, weights [i][j] or None,
# boundaries [(number, points)], hole flag. U flags: order - 2, 0x20 surface display, 0x80
# rational, 0x100 closed in U; V flags: order - 2, 0x40 closed in V.
SURFACES = [
    ("open bicubic", 0x20 | 2, 2, grid(5, 6), [0.5], [0.25, 0.5], None, [], False),
    ("tube closed in u", 0x20 | 0x100 | 1, 2, tube(8, 5, 15), [], [], None, [], False),
    ("rational", 0x20 | 0x80 | 1, 2, grid(4, 5, 30),
     [], [], [[0.5 + 0.25 * ((i * 3 + j * 5) % 7) for j in range(5)] for i in range(4)], [], False),
    ("trimmed with a hole", 0x20 | 2, 2, grid(5, 6, 45), [0.5], [0.3, 0.6], None,
     [(1, circle(0.45, 0.55, 0.2, 40))], False),
    ("outer boundary and hole", 0x20 | 2, 2, grid(5, 6, 60), [0.5], [0.3, 0.6], None,
     [(1, [(0.1, 0.1), (0.1, 0.9), (0.9, 0.9), (0.9, 0.1)]), (2, circle(0.5, 0.5, 0.25, 33))], True),
    ("a 400-point hole", 0x20 | 2, 2, grid(5, 6, 75), [], [], None, [(1, circle(0.5, 0.5, 0.3, 400))], False),
]


def pieces(number, points, size=151):
    return [(number, points[i:i + size]) for i in range(0, len(points), size)]


def surface_records(v8, handle, surface, rows=None, linkages=b""):
    """The header and its components in the written order: knots, boundaries, rows interleaved."""
    name, uflags, vflags, poles, ku, kv, weights, boundaries, hole = surface
    nu, nv = len(poles), len(poles[0])
    flat = [p for col in poles for p in col]
    rng = v8.uor_range(flat, True)
    disp = v8.display_record(props=0x0800 | (0x8000 if hole else 0), style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF,
                             rng=rng)
    comps = []
    h = handle + 1
    if ku or kv:
        comps.append(v8.element_record(KNOTS, 0x4000, LEVEL, h, body=struct.pack("<%dd" % (len(ku) + len(kv)),
                                                                                  *(ku + kv))))
        h += 1
    split = []
    for number, points in boundaries:
        split += pieces(number, points)
    for number, points in split:
        body = struct.pack("<II", number, len(points)) + b"".join(struct.pack("<2d", *p) for p in points)
        comps.append(v8.element_record(BOUNDARY, 0x4000, LEVEL, h, body=body))
        h += 1
    for j in range(nv if rows is None else rows):
        row = [tuple(c * v8.UORS for c in poles[i][j]) for i in range(nu)]
        body = struct.pack("<II", nu, 0) + b"".join(struct.pack("<3d", *p) for p in row)
        comps.append(v8.element_record(POLES, 0x5000, LEVEL, h, display=disp, body=body))
        h += 1
        if weights:
            comps.append(v8.element_record(WEIGHTS, 0x4000, LEVEL, h,
                                           body=struct.pack("<%dd" % nu, *[weights[i][j] for i in range(nu)])))
            h += 1
    body = struct.pack("<9I", uflags, nu, len(ku), 0, vflags, nv, len(kv), 0, len(split))
    head = v8.element_record(SURFACE, 0x3000, LEVEL, handle, display=disp, count=len(comps), body=body,
                             linkages=linkages)
    return [head] + comps


def hostile_records(v8):
    records = []
    records += surface_records(v8, 0x9000, ("closed order 4 on 4 poles", 0x20 | 0x100 | 2, 2, tube(4, 4), [], [],
                                            None, [], False))
    records += surface_records(v8, 0x9100, ("100000 points", 0x20 | 2, 2, grid(4, 4, 10), [], [], None,
                                            [(1, circle(0.5, 0.5, 0.3, 100000))], False))
    records += surface_records(v8, 0xF000, ("loops that cross", 0x20 | 2, 2, grid(4, 4, 20), [], [], None,
                                            [(1, [(0.1, 0.1), (0.9, 0.9), (0.9, 0.1), (0.1, 0.9)]),
                                             (2, circle(0.3, 0.5, 0.25, 20)), (3, circle(0.6, 0.5, 0.25, 20))],
                                            False))
    # The header counts six rows; five follow: the surface is drawn from the rows there are.
    missing = surface_records(v8, 0xF100, ("pole row missing", 0x20 | 2, 2, grid(5, 6, 30), [], [], None, [],
                                           False), rows=5)
    records += missing
    records += surface_records(v8, 0xF200, ("decreasing knots", 0x20 | 2, 2, grid(6, 4, 40), [0.7, 0.2], [], None,
                                            [], False))
    records.append(v8.drawn_record(v8.LINE, 0xF300, LEVEL, [(0, 20), (10, 20)], True, component=False))
    return records


def make_surfaces(v8, out, tmp):
    records = []
    for i, surface in enumerate(SURFACES):
        records += surface_records(v8, 0x7000 + 0x100 * i, surface)
    for name, recs in (("bsurfaces.dgn", records), ("bsurfaces_hostile.dgn", hostile_records(v8))):
        v8.geometry_folder(f"{tmp}/{name}", True, graphic=recs)
        v8.pack_folder(f"{tmp}/{name}", f"{out}/{name}")
