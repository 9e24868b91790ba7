"""B-spline curve designs for make_v8.py: curve headers (type 27) with their pole (21), knot (26)
and weight (28) components, open, closed, rational and in the interpolation form, alone and in a
complex string, and a hostile design. The curves are also given as plain data (CURVES) so that
tests can evaluate them with scipy and ezdxf.

bsplines.dgn / bsplines3d.dgn: the curves of CURVES in a 2D and a 3D model.
bsplines_hostile.dgn: a pole record claiming 2^32 - 1 poles, decreasing knots, weights stored as
NaN (read as 0.0), a curve whose pole component is missing, then a line that must still draw."""

import math
import struct

BSPLINE, POLES, KNOTS, WEIGHTS = 27, 21, 26, 28
COMPLEX_STRING = 12
LEVEL = 4  # "Curves", colour 160

# name, flags, poles (master units), stored knots (None: no knot component), weights (None: not
# rational). Flags: order - 2 in bits 0-4, 0x20 curve display, 0x40 poles shown, 0x80 rational,
# 0x100 closed, 1 << 17 the interpolation form.
CURVES = [
    ("open cubic", 0x20 | 2, [(0, 0), (2, 4), (4, -1), (6, 3), (8, 0), (10, 2)], None, None),
    ("open cubic, stored knots", 0x20 | 0x40 | 2, [(0, 10), (2, 14), (4, 9), (6, 13), (8, 10), (10, 12)],
     [0.2, 0.7], None),
    ("closed quadratic", 0x20 | 0x100 | 1, [(20, 0), (26, 0), (26, 6), (20, 6)], None, None),
    ("rational quadratic", 0x20 | 0x80 | 1, [(30, 0), (30, 5), (35, 5)], None, [1.0, math.sqrt(0.5), 1.0]),
    ("interpolated", 0x20 | (1 << 17) | 2, [(40, 0), (42, 3), (45, 1), (48, 4), (41, 1), (49, 5)], None, None),
    ("closed rational quartic", 0x20 | 0x80 | 0x100 | 3, [(60, 0), (66, 1), (67, 6), (62, 8), (58, 4)], [0.2, 0.4, 0.6, 0.8],
     [1.0, 2.0, 0.5, 1.5, 1.0]),
]


def pts3(points, is3d):
    return [(x, y, (i % 3) * 1.0 if is3d else 0.0) for i, (x, y) in enumerate(points)]


def curve_records(v8, handle, curve, is3d, component=False):
    """The header and its components; the header counts them."""
    name, flags, points, knots, weights = curve
    P = [tuple(c * v8.UORS for c in p) for p in pts3(points, is3d)]
    fmt = "<3d" if is3d else "<2d"
    pole_body = struct.pack("<II", len(P), 0) + b"".join(struct.pack(fmt, *(p if is3d else p[:2])) for p in P)
    rng = v8.uor_range(pts3(points, is3d), is3d)
    props = 0x0800 if is3d else 0
    disp = v8.display_record(props=props, style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF, rng=rng)
    comps = [v8.element_record(POLES, 0x5000, LEVEL, handle + 1, display=disp, body=pole_body)]
    if knots is not None:
        comps.append(v8.element_record(KNOTS, 0x4000, LEVEL, handle + 2, body=struct.pack("<%dd" % len(knots), *knots)))
    if weights is not None:
        comps.append(v8.element_record(WEIGHTS, 0x4000, LEVEL, handle + 3,
                                       body=struct.pack("<%dd" % len(weights), *weights)))
    body = struct.pack("<III", flags, len(P), len(knots or []))
    head = v8.element_record(BSPLINE, 0x3000 | (0x4000 if component else 0), LEVEL, handle, display=disp,
                             count=len(comps), body=body)
    return [head] + comps


def chain_records(v8, handle, is3d):
    """A complex string of a line and the open cubic after it."""
    curve = ("chained", 0x20 | 2, [(10, 20), (13, 26), (17, 18), (20, 22)], None, None)
    line = v8.drawn_record(v8.LINE, handle + 1, LEVEL, [(0, 20), (10, 20)], is3d)
    parts = curve_records(v8, handle + 2, curve, is3d, component=True)
    chain = v8.chain_record(handle, COMPLEX_STRING, LEVEL, 1 + len(parts), is3d)
    return [chain, line] + parts


def bspline_records(v8, is3d):
    records = []
    for i, curve in enumerate(CURVES):
        records += curve_records(v8, 0x5000 + 0x10 * i, curve, is3d)
    return records + chain_records(v8, 0x5800, is3d)


def hostile_records(v8):
    records = []
    # 2^32 - 1 poles claimed over three.
    three = curve_records(v8, 0x6000, ("huge", 0x22, [(0, 0), (1, 1), (2, 0)], None, None), False)
    pole = bytearray(three[1])
    at = len(pole) - 3 * 16 - 8
    pole[at:at + 4] = struct.pack("<I", 0xFFFFFFFF)
    records += [three[0], bytes(pole)]
    # Knots that decrease.
    records += curve_records(v8, 0x6010, ("decreasing", 0x22, [(0, 5), (2, 8), (4, 5), (6, 8), (8, 5)],
                                          [0.8, 0.2], None), False)
    # Weights that are no numbers (read as 0.0).
    records += curve_records(v8, 0x6020, ("nan", 0xA1, [(0, 10), (2, 12), (4, 10)], None,
                                          [float("nan"), float("inf"), 1.0]), False)
    # No pole component: only knots.
    head = curve_records(v8, 0x6030, ("no poles", 0x22, [(0, 15), (2, 16), (4, 15), (6, 16)], [0.5], None), False)
    header = bytearray(head[0])
    header[36 + 72:36 + 76] = struct.pack("<I", 1)  # the component count after the display record
    records += [bytes(header), head[2]]
    records.append(v8.drawn_record(v8.LINE, 0x6100, LEVEL, [(0, 20), (10, 20)], False, component=False))
    return records


def make_bsplines(v8, out, tmp):
    for name, records, is3d in (("bsplines.dgn", bspline_records(v8, False), False),
                                ("bsplines3d.dgn", bspline_records(v8, True), True),
                                ("bsplines_hostile.dgn", hostile_records(v8), False)):
        v8.geometry_folder(f"{tmp}/{name}", is3d, graphic=records)
        v8.pack_folder(f"{tmp}/{name}", f"{out}/{name}")
