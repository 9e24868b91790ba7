#!/usr/bin/python3
"""Writes V7 designs with B-spline curves and surfaces into OUTDIR (built on make_v7.py's helpers).

A curve is a run of elements: its header (type 27: description length, params, pole count, knot
count), an optional knot element (26), the pole element (21: a count word, then the poles) and,
when rational, the weight element (28). A surface: its header (24: description length, u params,
u poles, u knots, u rules, v params, v poles, v knots, v rules, boundary count), the knot element
(u knots then v knots), the boundary elements (25: number, count, (u, v) pairs) and one pole
element per row, each followed by its weight element when rational. Knots, weights and boundary
parameters are longs of the value times 2147483647; the components carry the complex bit.

The designs (units and global origin those of make_v7.py):
- bsplines2d.dgn (2D): an open order 4 curve of 6 poles without knots; a rational order 3 curve
  of 5 poles with weights; a closed order 4 curve of 6 poles; an order 3 curve of 6 poles with
  the explicit interior knots 0.2, 0.5, 0.6; then a line.
- bsplines3d.dgn (3D): an open order 4 curve of 5 poles in space; a rational surface of order 3 by
  3, 4 poles a row and 4 rows, one interior knot each way (0.4 and 0.5), the weights and a
  boundary of 5 points; then a line.
- bspline_plane.dgn (3D): a plane surface of order 2 by 2 and 2 by 2 poles, tilted about x.
- bspline_chain.dgn (2D): a complex chain of a line and the open curve (its count, 3, counts the
  curve's header and pole element), then a line.
- hostile designs, each ending with a line that must read intact: bspline_no_poles.dgn, a curve
  whose pole element is missing; bspline_no_rows.dgn, a surface of 0 pole rows; bspline_past.dgn,
  a curve whose pole, knot and weight counts run past their elements, and a surface with a
  boundary number 0 and one past its boundary count; bspline_cut.dgn (3D), a curve whose header
  holds its description length alone, then its pole element; a surface whose header stops before
  its boundary count, then its pole rows; a surface whose first row holds 3 of the 4 poles of the
  others.

usage: v7_bsplines_gen.py OUTDIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_v7 import Design, long_, word  # noqa: E402

SCALE = 2147483647


def fixed(v):
    """A knot, weight or boundary parameter as its long."""
    return long_(int(v * SCALE))


def params(order, displayed=True, polygon=False, rational=False, closed=False, curve_type=0):
    return ((order - 2) & 0xF) | (0x10 if displayed else 0) | (0x20 if polygon else 0) | \
        (0x40 if rational else 0) | (0x80 if closed else 0) | ((curve_type & 0xFF) << 8)


def element(d, kind, level, body, points, complex_=False):
    """make_v7's element with its attribute index set, as writers set it also without linkages
    (other readers size the weight and knot values by it)."""
    e = bytearray(d.element(kind, level, body, points, complex_=complex_))
    e[30:32] = word((len(e) - 32) // 2)
    return bytes(e)


def run(header, components):
    """The header with its description length filled in, then the components."""
    words = (len(header) - 40 + sum(len(c) for c in components)) // 2
    return header[:36] + long_(words) + header[40:] + b"".join(components)


def curve(d, poles, order=4, closed=False, knots=(), weights=(), level=1, curve_type=0, polygon=False,
          pole_count=None, knot_count=None, omit=(), knot_words=None, weight_words=None):
    """One curve run. `pole_count` and `knot_count` override the header's counts; `omit` leaves out
    components by type (21, 26, 28); `knot_words` and `weight_words` cut those elements' values."""
    rational = bool(weights)
    n = len(poles) if pole_count is None else pole_count
    k = len(knots) if knot_count is None else knot_count
    body = long_(0) + word(params(order, True, polygon, rational, closed, curve_type)) + word(n) + word(k)
    header = element(d, 27, level, body, poles)
    parts = []
    if knots and 26 not in omit:
        values = b"".join(fixed(v) for v in knots)
        parts.append(element(d, 26, level, values[:knot_words], poles, complex_=True))
    if 21 not in omit:
        parts.append(element(d, 21, level, word(len(poles)) + b"".join(d.coords(p) for p in poles), poles,
                               complex_=True))
    if rational and 28 not in omit:
        values = b"".join(fixed(v) for v in weights)
        parts.append(element(d, 28, level, values[:weight_words], poles, complex_=True))
    return run(header, parts)


def surface(d, rows, u_order, v_order, u_knots=(), v_knots=(), weights=None, boundaries=(), level=1,
            u_rules=4, v_rules=5, closed_u=False, closed_v=False, v_count=None, boundary_count=None):
    """One surface run: `rows` of 3D poles (one list a row), `weights` rows parallel to them,
    `boundaries` a list of (number, [(u, v), ...]) elements in order."""
    rational = weights is not None
    everything = [p for row in rows for p in row]
    u_count = len(rows[0]) if rows else 0
    body = long_(0) + word(params(u_order, True, False, rational, closed_u)) + word(u_count) + \
        word(len(u_knots)) + word(u_rules) + word(params(v_order, False, False, False, closed_v) & 0x8F) + \
        word(len(rows) if v_count is None else v_count) + word(len(v_knots)) + word(v_rules) + \
        word(len(boundaries) if boundary_count is None else boundary_count)
    header = element(d, 24, level, body, everything)
    parts = []
    if u_knots or v_knots:
        parts.append(element(d, 26, level, b"".join(fixed(v) for v in list(u_knots) + list(v_knots)), everything,
                               complex_=True))
    for number, points in boundaries:
        data = word(number) + word(len(points)) + b"".join(fixed(u) + fixed(v) for u, v in points)
        parts.append(element(d, 25, level, data, everything, complex_=True))
    for i, row in enumerate(rows):
        parts.append(element(d, 21, level, word(len(row)) + b"".join(d.coords(p) for p in row), row, complex_=True))
        if rational:
            parts.append(element(d, 28, level, b"".join(fixed(w) for w in weights[i]), everything, complex_=True))
    return run(header, parts)


# ---- the designs' elements (units of resolution) ----

OPEN_POLES = [(0, 0), (20000, 30000), (40000, -10000), (60000, 25000), (80000, 0), (100000, 20000)]
RATIONAL_POLES = [(0, 50000), (15000, 80000), (30000, 50000), (45000, 80000), (60000, 50000)]
RATIONAL_WEIGHTS = [1.0, 0.5, 0.75, 0.5, 1.0]
CLOSED_POLES = [(120000, 0), (150000, 0), (160000, 30000), (140000, 50000), (115000, 40000), (110000, 15000)]
KNOT_POLES = [(0, 100000), (20000, 130000), (40000, 100000), (60000, 130000), (80000, 100000), (100000, 130000)]
KNOTS = [0.2, 0.5, 0.6]
SPACE_POLES = [(0, 0, 0), (20000, 10000, 5000), (40000, 0, 15000), (60000, 20000, 5000), (80000, 0, 0)]
SURFACE_ROWS = [[(x * 10000, y * 10000, ((x * y) % 3) * 4000) for x in range(4)] for y in range(4)]
SURFACE_WEIGHTS = [[1.0, 0.75, 0.75, 1.0], [0.5, 1.0, 1.0, 0.5], [0.5, 1.0, 1.0, 0.5], [1.0, 0.75, 0.75, 1.0]]
BOUNDARY = [(0.1, 0.1), (0.9, 0.1), (0.9, 0.9), (0.1, 0.9), (0.1, 0.1)]


def bsplines2d():
    d = Design(False)
    d.add(curve(d, OPEN_POLES, order=4))
    d.add(curve(d, RATIONAL_POLES, order=3, weights=RATIONAL_WEIGHTS, level=2))
    d.add(curve(d, CLOSED_POLES, order=4, closed=True, level=3))
    d.add(curve(d, KNOT_POLES, order=3, knots=KNOTS, level=4, curve_type=7))
    d.add(d.line((0, -20000), (100000, -20000), level=5))
    return d.bytes()


def bsplines3d():
    d = Design(True)
    d.add(curve(d, SPACE_POLES, order=4))
    d.add(surface(d, SURFACE_ROWS, 3, 3, u_knots=[0.4], v_knots=[0.5], weights=SURFACE_WEIGHTS,
                  boundaries=[(1, BOUNDARY)], level=2))
    d.add(d.line((0, -20000, 0), (100000, -20000, 0), level=5))
    return d.bytes()


def plane():
    d = Design(True)
    d.add(surface(d, [[(0, 0, 0), (10000, 0, 0)], [(0, 10000, 5000), (10000, 10000, 5000)]], 2, 2, u_rules=1,
                  v_rules=1))
    return d.bytes()


def chain():
    """A complex chain of a line and a curve: the chain counts every element of the curve's run."""
    d = Design(False)
    part = bytearray(curve(d, OPEN_POLES, order=4))
    part[0] |= 0x80  # the curve header is a component as well
    d.add(d.chain(12, [d.line((0, 0), (0, -5000), complex_=True), bytes(part)], count=3))
    d.add(d.line((0, -20000), (100000, -20000), level=5))
    return d.bytes()


def hostile():
    d = Design(False)
    d.add(curve(d, OPEN_POLES, order=4, omit=(21,)))
    d.add(d.line((0, -20000), (100000, -20000), level=5))
    no_poles = d.bytes()

    d = Design(True)
    d.add(surface(d, [], 3, 3, u_knots=(), v_knots=()))
    d.add(d.line((0, -20000, 0), (100000, -20000, 0), level=5))
    no_rows = d.bytes()

    d = Design(True)
    d.add(curve(d, SPACE_POLES, order=3, knots=[0.5, 0.7], weights=[1.0] * 5, pole_count=40, knot_count=9,
                weight_words=8))
    d.add(surface(d, SURFACE_ROWS[:3], 3, 3, boundaries=[(0, BOUNDARY), (3, BOUNDARY), (1, BOUNDARY[:3])],
                  boundary_count=2))
    d.add(d.line((0, -20000, 0), (100000, -20000, 0), level=5))
    past = d.bytes()

    d = Design(True)
    d.add(cut_header(curve(d, SPACE_POLES, order=3), 4))
    d.add(cut_header(surface(d, SURFACE_ROWS[:2], 3, 3), 20))
    d.add(surface(d, [SURFACE_ROWS[0][:3]] + SURFACE_ROWS[1:], 3, 3))
    d.add(d.line((0, -20000, 0), (100000, -20000, 0), level=5))
    cut = d.bytes()
    return [("bspline_no_poles.dgn", no_poles), ("bspline_no_rows.dgn", no_rows), ("bspline_past.dgn", past),
            ("bspline_cut.dgn", cut)]


def cut_header(run_bytes, data):
    """The run with its header's body cut to `data` bytes (its words to follow and attribute
    index with it), its components as they were."""
    words = (run_bytes[2] | run_bytes[3] << 8) + 2
    header, rest = bytearray(run_bytes[:36 + data]), run_bytes[2 * words:]
    header[2:4] = word((len(header) - 4) // 2)
    header[30:32] = word((len(header) - 32) // 2)
    return bytes(header) + rest


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    designs = [("bsplines2d.dgn", bsplines2d()), ("bsplines3d.dgn", bsplines3d()), ("bspline_plane.dgn", plane()),
               ("bspline_chain.dgn", chain())]
    for name, data in designs + hostile():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
