#!/usr/bin/python3
"""A V8 design whose line style places a point symbol made of one text (built on
point_symbols_gen.py, linestyle_gen.py and make_v8.py).

symbol_text.dgn (2D, master units of 10000 UORs): the line style definition table holds a cell
"TXT" of one 2D text "A" (TEXT_HEIGHT high at the cell's origin), a V8 point symbol that names it,
the dash pattern of point_symbols_gen.py and a line point whose symbol sits in the middle of its
0.04 stroke; line style entry 10 "SYMBOL_TEXT" draws it. The model: one horizontal line of that
style and the same text on its own above it (handle 0x960), both in resource font 3. The design's
active text settings name the big font ACTIVE_BIG_FONT (the font table's "jpfont"): the text on
its own, having no style of its own, takes it; the symbol's text is not drawn with it.

usage: symbol_text_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linestyle_gen as ls  # noqa: E402
import point_symbols_gen as ps  # noqa: E402

TEXT = "A"
TEXT_HEIGHT = 0.02  # master units
ACTIVE_BIG_FONT = 512
LINE = (0x951, 10, [(0.0, 0.5), (1.0, 0.5)])


def active_settings():
    """The header's active text settings: font 3 with the big font above, 10-unit letters, no
    parent."""
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, 3, ACTIVE_BIG_FONT, 1e5, 1e5)
    return bytes(active)


def text_record(v8, handle, origin, component):
    uors = TEXT_HEIGHT * v8.UORS
    stored = uors / 0.006  # the record's size fields hold units of resolution over 0.006
    data = TEXT.encode("cp1252")
    x, y = (c * v8.UORS for c in origin)
    body = struct.pack("<IHH4d", 3, 2, len(data), stored, stored, 0.0, 0.0)
    body += struct.pack("<d2d", 0.0, x, y) + struct.pack("<H", 0) + data
    if len(body) % 2:
        body += b"\0"
    disp = v8.display_record(color=3, rng=(int(x), int(y), 0, int(x + uors), int(y + uors), 0))
    return v8.element_record(17, 0x5000 if component else 0x1000, 1, handle, display=disp, body=body)


def text_cell(v8):
    return [v8.cell_record(0x760, "TXT", (0.0, 0.0, 0.0), 1, False), text_record(v8, 0x761, (0.0, 0.0), True)]


def nonmodel(v8):
    block = ps.line_point([(ls.TYPE_L8PS, 0, ps.SYMBOL_STROKE, 3, 0.0, 0.0)])
    defs = text_cell(v8) + [
        ls.def_record(v8, 0x762, "TEXT_SYMBOL", 1, ls.point_symbol(b""), [0x760]),
        ls.def_record(v8, 0x742, "SYMBOL_DASH", 3, ls.line_code(ps.DASH), []),
        ls.def_record(v8, 0x763, "SYMBOL_TEXT", 4, block, [0x742, 0x762]),
    ]
    styles = [ls.style_record(v8, 0x750, 10, "SYMBOL_TEXT", 0x763, 4)]
    return ([v8.element_record(96, 0x2400, 8, 0x70F, count=len(defs), body=bytes(4))] + defs
            + [v8.element_record(96, 0x2400, 7, 0x71F, count=len(styles), body=bytes(4))] + styles)


def make(out, tmp):
    import make_v8 as v8
    root = f"{tmp}/symbol_text"
    handle, style, points = LINE
    line = v8.drawn_record(v8.LINE, handle, 1, points, False, color=2, weight=1, style=style, component=False)
    v8.geometry_folder(root, False, graphic=[line, text_record(v8, 0x960, (0.5, 0.8), False)])
    header = v8.design_file_header_record(((312, active_settings()),))
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [header] + v8.level_records(0x300, v8.GEOMETRY_LEVELS)
                                                   + v8.font_table_records() + [table] + nonmodel(v8) + v8.nonmodel_records()[1:]))
    v8.pack_folder(root, f"{out}/symbol_text.dgn")


if __name__ == "__main__":
    ls.run_in_scratch(make, __doc__)
