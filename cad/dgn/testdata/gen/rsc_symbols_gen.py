#!/usr/bin/python3
"""A line style resource file whose line styles place V7 and V8 point symbols, and a V8 design
whose lines, line string and arcs draw with them (built on linestyle_gen.py, make_v7.py and
make_v8.py).

rsc_symbols.rsc:
  lsLC 5   a 0.08 dash, a 0.03 gap, a 0.04 stroke and a 0.03 gap (master units)
  lsPS 9   a V7 point symbol: a 3D V7 triangle (shape) and a 3D V7 line across it
  l8PS 10  a V8 point symbol: a V8 square (shape) and a V8 line across it
  lsLP 8   "RSC_V7_SYMBOLS": the V7 symbol in the middle of the 0.04 stroke (mode 3), unturned
  lsLP 11  "RSC_V8_SYMBOLS": the V8 symbol at the stroke's start (mode 1), turned 90 degrees
HOSTILE_FILES: the same with a symbol's second element claiming 0 words or more than its data
holds (rsc_symbols_v7_zero.rsc, rsc_symbols_v7_past.rsc, rsc_symbols_v8_zero.rsc,
rsc_symbols_v8_past.rsc). The symbols' elements are in units of SYMBOL_UNITS to the master unit, given by the point
symbols' scale; each symbol is about 0.03 master units wide.

rsc_symbols.dgn (2D, 10000 UORs to the master unit): style records 20 and 21 name the two line
points (found by name in the resource file); RSC_LINES lists the lines (handle, style, points)
and RSC_ARCS the arcs (handle, style, centre, radius, start and sweep in radians).

usage: rsc_symbols_gen.py OUTDIR
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linestyle_gen as ls  # noqa: E402
from make_v7 import Design  # noqa: E402

DASH = [0.08, -0.03, 0.04, -0.03]
SYMBOL_UNITS = 100000.0  # symbol element units per master unit
SYMBOL_STROKE = 2
V7_TRIANGLE = [(-1000, -800), (1200, 0), (-1000, 800), (-1000, -800)]
V7_LINE = [(0, -1200), (0, 1200)]
V8_SQUARE = [(-900, -900), (900, -900), (900, 900), (-900, 900), (-900, -900)]
V8_LINE = [(-1500, 0), (1500, 0)]
# entry: (name, line point id, symbol type, symbol id, mode, angle in degrees)
RSC_STYLES = {
    20: ("RSC_V7_SYMBOLS", 8, ls.TYPE_LSPS, 9, 3, 0.0),
    21: ("RSC_V8_SYMBOLS", 11, ls.TYPE_L8PS, 10, 1, 90.0),
}
RSC_LINES = [
    (0xA51, 20, [(0.0, 0.6), (1.0, 0.6)]),
    (0xA52, 21, [(0.0, 0.45), (1.0, 0.45)]),
    (0xA53, 20, [(0.0, 0.0), (0.4, 0.2), (0.8, 0.0)]),
]
RSC_ARCS = [
    (0xA61, 21, (1.5, 0.3), 0.25, 0.0, 1.5 * math.pi),
    (0xA62, 20, (1.5, 0.3), 0.12, 0.5 * math.pi, -math.pi),
]


def point_symbol(data, scale):
    """A point symbol resource whose element data `data` is drawn at `scale` master units a unit."""
    body = ls.HEAD + struct.pack("<i", 6) + struct.pack("<9d", -1, -1, 0, 1, 1, 0, 0, 0, 0) + struct.pack("<d", scale)
    body += struct.pack("<12d", *range(12)) + struct.pack("<i", 8) + struct.pack("<i", len(data))
    return body + data


def line_point(base_id, symbols):
    """symbols: (type code, id, stroke number, mode, angle in degrees)."""
    body = ls.HEAD + struct.pack("<idiiii", 3, 0.25, ls.TYPE_LSLC, base_id, 4, len(symbols))
    for type_, id_, number, mode, angle in symbols:
        body += struct.pack("<iiHHidd3dd3d", type_, id_, number, mode, 5, 0.0, 0.0, 0, 0, 0, angle, 0, 0, 0)
    return body


def v7_symbol_data(second_words=None):
    """3D V7 elements: the symbols' cells are 3D. `second_words` overrides the line's word count."""
    d = Design(True)
    shape, line = d.vertices(6, V7_TRIANGLE), d.line(*V7_LINE)
    if second_words is not None:
        line = line[:2] + struct.pack("<H", second_words) + line[4:]
    return shape + line


def v8_symbol_data(second_words=None):
    """V8 element records without their first four bytes, coordinates as they stand;
    `second_words` overrides the line's word count."""
    import make_v8 as v8

    def record(type_, points):
        data = b"".join(struct.pack("<2d", *p) for p in points)
        body = data if type_ == v8.LINE else struct.pack("<II", len(points), 0) + data
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        disp = v8.display_record(style=0, weight=0, color=4, rng=(min(xs), min(ys), 0, max(xs), max(ys), 0))
        return v8.element_record(type_, 0x5000, 1, 0, display=disp, body=body)[4:]

    line = record(v8.LINE, V8_LINE)
    if second_words is not None:
        line = line[:4] + struct.pack("<I", second_words) + line[8:]
    return record(v8.SHAPE, V8_SQUARE) + line


def rsc_file(v7_data=None, v8_data=None):
    scale = 1.0 / SYMBOL_UNITS
    resources = {
        ls.TYPE_LSLC: [(5, ls.line_code(DASH))],
        ls.TYPE_LSPS: [(9, point_symbol(v7_symbol_data() if v7_data is None else v7_data, scale))],
        ls.TYPE_L8PS: [(10, point_symbol(v8_symbol_data() if v8_data is None else v8_data, scale))],
        ls.TYPE_LSLP: [(lp, line_point(5, [(t, i, SYMBOL_STROKE, mode, angle)]))
                       for name, lp, t, i, mode, angle in RSC_STYLES.values()],
    }
    names = [(ls.TYPE_LSLP, lp, name.encode(), True) for name, lp, *_ in RSC_STYLES.values()]
    return ls.rsc_file(resources, names)


# The same file with the symbols' second elements claiming 0 words or more than their data holds.
HOSTILE_FILES = {
    "rsc_symbols_v7_zero.rsc": dict(v7_data=v7_symbol_data(0)),
    "rsc_symbols_v7_past.rsc": dict(v7_data=v7_symbol_data(0x7FFF)),
    "rsc_symbols_v8_zero.rsc": dict(v8_data=v8_symbol_data(0)),
    "rsc_symbols_v8_past.rsc": dict(v8_data=v8_symbol_data(0x7FFFFFFF)),
}


def style_record(v8, handle, entry, name):
    """A style record that names a resource-file style (no definition element)."""
    units = [ord(c) for c in name][:64]
    body = struct.pack("<iihhHhiiiiIiiiQhhI", 1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 0, 10, 11, 12, 0, 4, 13, entry)
    body += struct.pack("<64H", *(units + [0] * (64 - len(units))))
    return v8.element_record(95, 0x4000, 7, handle, body=body)


def arc_record(v8, handle, style, centre, radius, start, sweep):
    uors = v8.UORS
    body = struct.pack("<4d", start, sweep, radius * uors, radius * uors) + struct.pack("<d", 0.0)
    body += struct.pack("<2d", centre[0] * uors, centre[1] * uors)
    r = int(radius * uors)
    rng = (int(centre[0] * uors) - r, int(centre[1] * uors) - r, 0, int(centre[0] * uors) + r,
           int(centre[1] * uors) + r, 0)
    disp = v8.display_record(style=style, weight=1, color=2, rng=rng)
    return v8.element_record(v8.ARC, 0x1000, 1, handle, display=disp, body=body)


def graphic(v8):
    out = []
    for handle, style, points in RSC_LINES:
        kind = v8.LINE if len(points) == 2 else v8.LINE_STRING
        out.append(v8.drawn_record(kind, handle, 1, points, False, color=2, weight=1, style=style, component=False))
    out += [arc_record(v8, *a) for a in RSC_ARCS]
    return out


def make(out, tmp):
    import make_v8 as v8
    with open(os.path.join(out, "rsc_symbols.rsc"), "wb") as f:
        f.write(rsc_file())
    for name, data in HOSTILE_FILES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(rsc_file(**data))
    root = f"{tmp}/rsc_symbols"
    v8.geometry_folder(root, False, graphic=graphic(v8))
    styles = [style_record(v8, 0x760 + i, entry, name) for i, (entry, (name, *_)) in enumerate(RSC_STYLES.items())]
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table]
                                                   + [v8.element_record(96, 0x2400, 7, 0x75F, count=len(styles),
                                                                        body=bytes(4))] + styles
                                                   + v8.nonmodel_records()[1:]))
    v8.pack_folder(root, f"{out}/rsc_symbols.dgn")


if __name__ == "__main__":
    ls.run_in_scratch(make, __doc__)
