#!/usr/bin/python3
"""A V8 design whose line styles place point symbols (built on linestyle_gen.py and make_v8.py).

point_symbols.dgn (2D, master units of 10000 UORs, the drawing in master units): the line style
definition table holds a cell "ARROW" (a closed triangle and a line, about 0.02 x 0.02 master
units around its origin), a V8 point symbol that names it (scale 1.5), a line code of a 0.08 dash, a 0.03
gap, a 0.04 stroke and a 0.03 gap, and three line points whose symbol rides the 0.04 stroke:
  entry 10 "SYMBOL_MIDDLE"   the symbol in the middle of the dash (mode 3), unturned
  entry 11 "SYMBOL_START"    the symbol at the dash's start (mode 1), turned 90 degrees, 0.02 across
  entry 12 "SYMBOL_NOCELL"   a symbol whose point symbol names no element: dashes only
Lines (handle, style, points): a horizontal line per style and a bent line string of style 10,
so that the symbols turn with the line. SYMBOL_LINES lists them; SYMBOL_STYLES gives, per entry,
(stroke mode, angle in degrees, offset across) for oracles.

usage: point_symbols_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linestyle_gen as ls  # noqa: E402

DASH = [0.08, -0.03, 0.04, -0.03]
# entry: (name, line point handle, symbol mode, angle in degrees, offset across, point symbol handle)
SYMBOL_STYLES = {
    10: ("SYMBOL_MIDDLE", 0x743, 3, 0.0, 0.0, 0x741),
    11: ("SYMBOL_START", 0x744, 1, 90.0, 0.02, 0x741),
    12: ("SYMBOL_NOCELL", 0x745, 3, 0.0, 0.0, 0x746),
}
SYMBOL_LINES = [
    (0x951, 10, [(0.0, 0.6), (1.0, 0.6)]),
    (0x952, 11, [(0.0, 0.45), (1.0, 0.45)]),
    (0x953, 12, [(0.0, 0.3), (1.0, 0.3)]),
    (0x954, 10, [(0.0, 0.0), (0.4, 0.2), (0.8, 0.0)]),
]
# The symbol cell's geometry in master units, before the point symbol's scale.
ARROW_SHAPE = [(-0.01, -0.008), (0.012, 0.0), (-0.01, 0.008)]
ARROW_LINE = [(0.0, -0.012), (0.0, 0.012)]
SYMBOL_SCALE = 1.5
SYMBOL_STROKE = 2
CELL_SYMBOL = 0x741  # the point symbol that names the cell


def line_point(symbols):
    """symbols: (type code, id, stroke number, flags, offset across, angle in degrees)."""
    body = ls.HEAD + struct.pack("<idiiii", 3, 0.25, ls.TYPE_LSLC, 0, 4, len(symbols))
    for type_, id_, number, flags, across, angle in symbols:
        body += struct.pack("<iiHHidd3dd3d", type_, id_, number, flags, 5, 0.0, across, 0, 0, 0, angle, 0, 0, 0)
    return body


def arrow_cell(v8):
    shape = v8.drawn_record(v8.SHAPE, 0x731, 1, ARROW_SHAPE, False, color=3)
    line = v8.drawn_record(v8.LINE, 0x732, 1, ARROW_LINE, False, color=3)
    return [v8.cell_record(0x730, "ARROW", (0.0, 0.0, 0.0), 2, False), shape, line]


def nonmodel(v8):
    defs = arrow_cell(v8) + [
        ls.def_record(v8, 0x741, "ARROW_SYMBOL", 1, ls.point_symbol(b""), [0x730]),
        ls.def_record(v8, 0x746, "LOST_SYMBOL", 1, ls.point_symbol(b""), [0x7777]),
        ls.def_record(v8, 0x742, "SYMBOL_DASH", 3, ls.line_code(DASH), []),
    ]
    for entry, (name, handle, mode, angle, across, symbol) in SYMBOL_STYLES.items():
        block = line_point([(ls.TYPE_L8PS, 0, SYMBOL_STROKE, mode, across, angle)])
        defs.append(ls.def_record(v8, handle, name, 4, block, [0x742, symbol]))
    styles = [ls.style_record(v8, 0x750 + i, entry, name, handle, 4)
              for i, (entry, (name, handle, *_)) in enumerate(SYMBOL_STYLES.items())]
    return ([v8.element_record(96, 0x2400, 8, 0x70F, count=len(defs), body=bytes(4))] + defs
            + [v8.element_record(96, 0x2400, 7, 0x71F, count=len(styles), body=bytes(4))] + styles)


def lines(v8):
    out = []
    for handle, style, points in SYMBOL_LINES:
        kind = v8.LINE if len(points) == 2 else v8.LINE_STRING
        out.append(v8.drawn_record(kind, handle, 1, points, False, color=2, weight=1, style=style, component=False))
    return out


def make(out, tmp):
    import make_v8 as v8
    root = f"{tmp}/point_symbols"
    v8.geometry_folder(root, False, graphic=lines(v8))
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table]
                                                   + nonmodel(v8) + v8.nonmodel_records()[1:]))
    v8.pack_folder(root, f"{out}/point_symbols.dgn")


if __name__ == "__main__":
    ls.run_in_scratch(make, __doc__)
