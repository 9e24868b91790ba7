"""Radial dimension designs, written with make_v8's record helpers (passed in as `v8`).

dims_radial.dgn: radius and diameter dimensions in each terminator arrangement, on the opposite
side, with a landing and inside the circle, parallel and perpendicular diameters, centre marks with
and without extension lines, each beside the circle it measures; texts in DejaVu Sans.
dims_radial_hostile.dgn: radial dimensions whose points and sizes a drawing must survive."""

import math

import dims_gen

RADIAL_HANDLE = 0x5A00
CIRCLE_HANDLE = 0x5A80
RADIAL_HOSTILE_HANDLE = 0x5B00

RADIUS, DIAMETER, PARALLEL, PERPENDICULAR, RADIUS_EXT, DIAMETER_EXT, CENTRE = 11, 12, 13, 14, 17, 18, 19

SIZES = [0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 1.5]  # g, e, lift, margin, min leader, term w, h, -, centre
OPPOSITE, HORIZONTAL = 1 << 17, 1 << 10
CENTRE_MARK = 1 << 26
LEFT, RIGHT, TOP, BOTTOM = 1 << 27, 1 << 28, 1 << 29, 1 << 30


def second_word(arrangement=0, extra=0):
    """The terminator arrangement in bits 0-1, arrows at start and end (bits 3-5, 6-8)."""
    return arrangement | 1 << 3 | 1 << 6 | extra


def radial_cases():
    """(name, kind, circle radius, points [(x, y, flags)] relative to the circle's centre, first flag
    word, second flag word). Point 0 is the centre, point 1 on the circle, point 2 places the
    dimension. The radii differ so that each text names its case."""
    out = []
    r = 8.0
    out += [("radius, arrangement %d" % a, RADIUS, r + a, [(0, 0, 0), (r + a, 0, 0), (14 + a, 10 + a, 0)], 0,
             second_word(a)) for a in range(4)]
    out += [("diameter, arrangement %d" % a, DIAMETER, 6.0 + a, [(0, 0, 0), (6.0 + a, 0, 0), (12 + a, 9 + a, 0)], 0,
             second_word(a)) for a in range(4)]
    out += [
        ("radius on the opposite side", RADIUS, 9.5, [(0, 0, 0), (0, 9.5, 0), (13, 8, 0)], OPPOSITE, second_word(0)),
        ("radius with a landing", RADIUS, 10.5, [(0, 0, 0), (10.5, 0, 0), (-12, 10, 0)], HORIZONTAL, second_word(0)),
        ("radius inside its circle", RADIUS_EXT, 11.5, [(0, 0, 0), (11.5, 0, 0), (5, 4, 0)], 0, second_word(1)),
        ("diameter inside its circle", DIAMETER_EXT, 12.5, [(0, 0, 0), (12.5, 0, 0), (3, 2, 0)], 0, second_word(0)),
        ("radius with a centre mark", RADIUS, 13.5, [(0, 0, 0), (13.5, 0, 0), (16, -10, 0)], 0,
         second_word(0, CENTRE_MARK | LEFT | RIGHT | TOP | BOTTOM)),
        ("parallel diameter in the view", PARALLEL, 7.0, [(0, 0, 0), (7, 0, 0), (1, 12, 0)], 0,
         second_word(0, CENTRE_MARK)),
        ("parallel diameter along the points", PARALLEL, 7.5, [(0, 0, 0), (7.5, 0, 0), (8, 10, 0)], 2 << 12,
         second_word()),
        ("parallel diameter placed on its centre", PARALLEL, 8.0, [(0, 0, 0), (8, 0, 0), (0, 0, 0)], 2 << 12,
         second_word()),
        ("perpendicular diameter", PERPENDICULAR, 8.5, [(0, 0, 0), (8.5, 0, 0), (10, 6, 0)], 0,
         second_word(0, CENTRE_MARK)),
        ("centre mark", CENTRE, 9.0, [(0, 0, 0), (9, 0, 0)], 0, second_word()),
        ("centre mark with extension lines", CENTRE, 10.0, [(0, 0, 0), (10, 0, 0)], 0,
         second_word(0, LEFT | RIGHT | TOP | BOTTOM)),
    ]
    return out


def radial_values():
    """Each case's text as drawn (two decimals, trailing zeros dropped): r for a radius, 2r for a
    diameter; None for a centre mark."""
    out = []
    for _, kind, r, _, _, _ in radial_cases():
        if kind == CENTRE:
            out.append(None)
            continue
        value = r if kind in (RADIUS, RADIUS_EXT) else 2 * r
        out.append(("%.2f" % value).rstrip("0").rstrip("."))
    return out


def cell_origin(i):
    return (i % 4) * 70.0, -(i // 4) * 60.0


def _dimension(v8, handle, kind, points, first, second, sizes=SIZES, text=(1.5, 2.0), font=1024, rotation=None):
    U = v8.dims_gen.UORS
    pts = [((x * U, y * U, 0.0), 0.0, 0.0, flags, 0, {}) for x, y, flags in points]
    body = v8.dims_gen.dimension_body(
        kind, pts, [], False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0, altweight=0, altcolor=0,
        lengthx=text[0] * U, lengthy=text[1] * U, font=font, overridecolor=0, overrideweight=0, overrideflags=0,
        placement=(130 << 8) | 130, flagsa=0, reservedbyte=0, reservedshort=0, geometry=[s * U for s in sizes],
        flagsb=first, flagsc=second, rotation=rotation or [1.0, 0.0, 0.0, 1.0])
    finite = [c for x, y, _ in points for c in (x, y) if math.isfinite(c) and abs(c) < 1e6] or [0.0]
    lo = (int((min(finite) - 100) * U), int((min(finite) - 100) * U), 0)
    hi = (int((max(finite) + 100) * U), int((max(finite) + 100) * U), 0)
    disp = v8.display_record(props=3, rng=lo + hi)
    return v8.element_record(v8.dims_gen.DIMENSION, 0x1000, kind, handle, display=disp, body=body)


def radial_records(v8):
    U = v8.dims_gen.UORS
    out, circles = [], []
    for i, (_, kind, r, points, first, second) in enumerate(radial_cases()):
        ox, oy = cell_origin(i)
        moved = [(x + ox, y + oy, flags) for x, y, flags in points]
        out.append(_dimension(v8, RADIAL_HANDLE + i, kind, moved, first, second))
        circles.append(v8.arc_record(CIRCLE_HANDLE + i, "ellipse", 1,
                                     dict(a=r * U, b=r * U, rot=0.0, o=(ox * U, oy * U, 0)), False))
    return out + circles


def radial_hostile_cases():
    """(name, kind, points [(x, y, flags)], first, second, sizes, text size). Each draws finite lines
    or is skipped with its handle told."""
    nan, inf = float("nan"), float("inf")
    crowd = [(0, 0, 0), (5, 0, 0)] + [(10 + 0.01 * i, 10, 0) for i in range(253)]
    return [
        ("a radius of 0", RADIUS, [(0, 0, 0), (0, 0, 0), (10, 5, 0)], 0, second_word(0), SIZES, (1.5, 2.0)),
        ("a diameter of 0 on its centre", DIAMETER, [(0, 0, 0), (0, 0, 0), (0, 0, 0)], HORIZONTAL, second_word(3),
         SIZES, (1.5, 2.0)),
        ("a NaN centre", RADIUS, [(nan, 0, 0), (5, 0, 0), (10, 5, 0)], 0, second_word(0), SIZES, (1.5, 2.0)),
        ("a NaN leader point", DIAMETER, [(0, 0, 0), (5, 0, 0), (10, nan, 0)], 0, second_word(2), SIZES, (1.5, 2.0)),
        ("an infinite circle point", RADIUS, [(0, 0, 0), (inf, 0, 0), (10, 5, 0)], 0, second_word(1), SIZES,
         (1.5, 2.0)),
        ("huge points", DIAMETER, [(0, 0, 0), (1e300, 0, 0), (-1e300, 1e300, 0)], 0, second_word(3), SIZES,
         (1.5, 2.0)),
        ("huge radius inside", DIAMETER, [(0, 0, 0), (1e307, 0, 0), (1, 1, 0)], 0, second_word(0), SIZES,
         (1.5, 2.0)),
        ("255 leader points", RADIUS, crowd, HORIZONTAL, second_word(0), SIZES, (1.5, 2.0)),
        ("a parallel diameter with a NaN placement", PARALLEL, [(0, 0, 0), (5, 0, 0), (nan, 5, 0)], 0,
         second_word(), SIZES, (1.5, 2.0)),
        ("a perpendicular diameter with infinite points", PERPENDICULAR, [(0, 0, 0), (5, 0, 0), (inf, -inf, 0)], 0,
         second_word(), SIZES, (1.5, 2.0)),
        ("a centre mark of a NaN radius", CENTRE, [(0, 0, 0), (nan, 0, 0)], 0, second_word(0, LEFT | TOP), SIZES,
         (1.5, 2.0)),
        ("a centre mark of infinite sizes", CENTRE, [(0, 0, 0), (5, 0, 0)], 0, second_word(0, RIGHT | BOTTOM),
         [inf, -inf, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, inf], (1.5, 2.0)),
        ("sizes and text that are no number", RADIUS, [(0, 0, 0), (5, 0, 0), (10, 5, 0)], HORIZONTAL,
         second_word(3, CENTRE_MARK | LEFT), [nan] * 9, (nan, nan)),
        ("a rotation that is no number", PARALLEL, [(0, 0, 0), (5, 0, 0), (3, 8, 0)], 0, second_word(), SIZES,
         (1.5, 2.0)),
    ]


def radial_hostile_records(v8):
    out = []
    for i, (name, kind, points, first, second, sizes, text) in enumerate(radial_hostile_cases()):
        ox, oy = cell_origin(i)
        moved = [(x + ox, y + oy, flags) for x, y, flags in points]
        rotation = [float("nan")] * 4 if "rotation" in name else None
        out.append(_dimension(v8, RADIAL_HOSTILE_HANDLE + i, kind, moved, first, second, sizes=sizes, text=text,
                              font=0, rotation=rotation))
    return out


def make(out, tmp, v8):
    """Writes dims_radial.dgn, its texts in TrueType, and dims_radial_hostile.dgn into out."""
    dims_gen.write_text_designs(out, tmp, v8, (("dims_radial.dgn", radial_records(v8), True),
                                               ("dims_radial_hostile.dgn", radial_hostile_records(v8), False)))
