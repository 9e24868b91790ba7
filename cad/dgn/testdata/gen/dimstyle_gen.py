#!/usr/bin/python3
"""Dimension style designs: a dimension style table (type 96, kind 5) with its styles (type 95,
kind 5), each a 728-byte settings block with its name, description, unit labels and the cell names
of its symbols in string linkages, and for some a dimension info linkage.

  dimstyle_gen.py OUT        writes OUT/dimstyles.dgn and OUT/dimstyles_hostile.dgn
  dimstyle_gen.py --defaults prints the block of a new style in hex

DEFAULTS is the list of the fields of a new style that are not zero, written out on its own (not
taken from the library), so that tests can hold the library's new style against it. STYLES lists
what the generator writes for each style of dimstyles.dgn, for the listing tests.
"""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

TABLE, RECORD, KIND = 96, 95, 5
BLOCK = 728

# (offset, struct format, value): every field of a new style that is not zero.
DEFAULTS = [
    (0x028, "<I", 0x00008888),   # both precisions 0x88
    (0x030, "<I", 0x000000D0),   # flag word A: bits 4 and 7, text mode 2 in bits 5-6
    (0x050, "<d", 1.0), (0x070, "<d", 1.0), (0x078, "<d", 0.5), (0x080, "<d", 0.5), (0x088, "<d", 1.0),
    (0x090, "<d", 3.5),
    (0x098, "<I", 1 << 3 | 1 << 20 | 1 << 29 | 1 << 30),  # flag word C
    (0x110, "<h", 1),
    (0x148, "<d", 0.5), (0x150, "<d", 0.5), (0x160, "<d", 0.5), (0x168, "<d", 0.5), (0x170, "<d", 0.5),
    (0x178, "<d", 1.0), (0x180, "<d", 1.0),
    (0x188, "<I", 0x00002000),   # flag word F: bit 13
    (0x1AC, "<I", 0x00000008),   # flag word G: bit 3
    (0x1C4, "<I", 0x00880000), (0x1D0, "<I", 0x00880000),  # unit flag words: precision 0x88
] + [(at, "<IIdd", (0x11, 0, 1.0, 1.0)) for at in (0x1E0, 0x1F8, 0x210, 0x228)]


def tool_words():
    """The 25 per-kind words at 0x09C, by the kind changes of a new style."""
    kinds_in_order = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 12, 18, 13, 14, 15, 16, 19, 52, 53]
    words = [0] * 25
    for index, kind in enumerate(kinds_in_order):
        f = {"t0": 0, "t1": 1, "t2": 1, "t3": 0, "v12": 0, "b15": 0}
        if kind == 2:
            f.update(t1=2, t2=2)
        elif kind == 3:
            f.update(t0=3, t1=0)
        elif kind in (4, 7, 8, 9, 10):
            f.update(b15=1)
        elif kind == 11:
            f.update(v12=2)
        elif kind == 17:
            f.update(t0=2, v12=2)
        elif kind in (12, 18):
            f.update(t0=3, t3=1, v12=1)
        elif kind in (13, 14):
            f.update(t0=1, t3=1, v12=1)
        elif kind in (19, 52, 53):
            f.update(t1=0, t2=0)
        words[index] = (f["t0"] | f["t1"] << 3 | f["t2"] << 6 | f["t3"] << 9 | f["v12"] << 12 | f["b15"] << 15
                        | 1 << 22 | 1 << 23)
    return words


def default_block():
    block = bytearray(BLOCK)
    for offset, fmt, value in DEFAULTS:
        data = struct.pack(fmt, *value) if isinstance(value, tuple) else struct.pack(fmt, value)
        block[offset:offset + len(data)] = data
    block[0x09C:0x09C + 100] = struct.pack("<25I", *tool_words())
    return block


# Fields the styles below set, by name: (offset, struct format).
FIELDS = {
    "entry": (0, "<i"), "parent": (4, "<i"), "text_style": (24, "<i"), "level": (44, "<i"),
    "flags_c": (0x098, "<I"), "flags_f": (0x188, "<I"),
    "dim_color": (292, "<i"), "dim_weight": (296, "<i"), "text_color": (300, "<i"), "text_weight": (304, "<i"),
    "text_font": (308, "<i"), "text_height": (80, "<d"), "text_width": (384, "<d"),
    "ext_color": (408, "<i"), "symbol_kinds": (424, "<I"), "primary_scale": (448, "<I"),
    "reserved4": (600, "<I"),
}
# Symbol i: (font offset or None, character offset).
SYMBOL_FIELDS = [(56, 72), (60, 74), (64, 76), (312, 316), (432, 440), (436, 442), (68, 78), (None, 444)]
SYMBOL_STRINGS = [24, 25, 27, 26, 28, 29]
UNIT_STRINGS = [19, 20, 22, 23]


def style_block(fields=None, symbols=(), cut=None):
    """A default block with `fields` (name: value) set; `symbols` are (font, char) of symbols 0-7."""
    block = default_block()
    for name, value in (fields or {}).items():
        offset, fmt = FIELDS[name]
        block[offset:offset + struct.calcsize(fmt)] = struct.pack(fmt, value)
    for i, (font, char) in enumerate(symbols):
        font_at, char_at = SYMBOL_FIELDS[i]
        if font_at is not None:
            block[font_at:font_at + 4] = struct.pack("<i", font)
        block[char_at:char_at + 2] = struct.pack("<H", char)
    return bytes(block[:cut] if cut is not None else block)


def style_linkages(name, description="", units=(), cells=()):
    out = v8.string_linkage(1, name)
    if description:
        out += v8.string_linkage(2, description)
    for string_id, label in zip(UNIT_STRINGS, units):
        out += v8.string_linkage(string_id, label)
    for string_id, cell in zip(SYMBOL_STRINGS, cells):
        if cell:
            out += v8.string_linkage(string_id, cell)
    return out


def info_linkage(text_mode, cut=False):
    """A dimension info linkage (22238, kind 6): a reserved word, the text mode (presence bit 0), a
    second number (bit 1) and a double (bit 13), padded to 32 bytes. `cut` announces every field,
    far more than the linkage holds."""
    presence = 0xFFFFFFFF if cut else 1 | 2 | 1 << 13
    data = struct.pack("<HHII", 6, 12, 0x5A5A0001, presence)
    data += struct.pack("<HHd", text_mode, 7, 2.5) + b"\0" * 4
    return linkage_word(22238, 4 + len(data)) + data


def linkage_word(primary_id, size):
    return v8.linkage_word(primary_id, size)


def style_record(handle, body, linkages):
    return v8.element_record(RECORD, 0x4400, KIND, handle, body=body, linkages=linkages)


# name, description, fields, symbols (font, char) 0-7, cell names of symbols 0-5, unit labels.
STYLES = [
    ("Arrows", "Arrow terminators, red text",
     {"entry": 1, "text_color": 3, "text_weight": 2, "dim_color": 1, "dim_weight": 4, "text_height": 2.5,
      "text_width": 2.0, "flags_c": 1 << 3 | 1 << 12 | 1 << 13 | 1 << 16 | 1 << 20 | 1 << 29 | 1 << 30,
      "flags_f": 1 << 0 | 1 << 13, "symbol_kinds": 0x00111111, "primary_scale": 25000},
     [(1, 65), (2, 66), (3, 67), (4, 68), (5, 69), (6, 70), (7, 71), (0, 177)],
     ["ARROW", "STROKE", "ORIGIN", "DOT", "PREFIX", "SUFFIX"], ("m", "mm", "ft", "in")),
    ("Cells", "",
     {"entry": 2, "parent": 1, "text_style": 0, "level": 5, "symbol_kinds": 0x00222222, "reserved4": 0xA5A5A5A5},
     [(0, 0)] * 8, ["C0", "C1", "C2", "C3", "C4", "C5"], ()),
    ("Plain", "", {"entry": 4}, (), (), ()),
]


# The styles that carry a dimension info linkage, with its text mode.
INFO = {"Cells": 3}


def style_table(first_handle, styles):
    records = [v8.element_record(TABLE, 0x2400, KIND, first_handle, count=len(styles), body=b"\0" * 28)]
    for i, (name, description, fields, symbols, cells, units) in enumerate(styles):
        linkages = style_linkages(name, description, units, cells)
        if name in INFO:
            linkages += info_linkage(INFO[name])
        records.append(style_record(first_handle + 1 + i, style_block(fields, symbols), linkages))
    return records


def long_string_linkage(string_id, text, claimed):
    """A string linkage whose stated text length runs past the linkage."""
    units = text.encode("utf-16-le")
    size = (len(units) + 14 + 7) // 8 * 8
    block = v8.linkage_word(22226, size) + struct.pack("<II", string_id, claimed) + b"\xff\xfd" + units
    return block + b"\0" * (size - len(block))


def hostile_table(first_handle):
    """A block cut short, a symbol name past its linkage, a style naming itself, one naming a
    missing style (with an info linkage cut short of its fields), a font number past the font
    table."""
    bodies = [
        ("Cut", style_block({"entry": 1}, cut=300), v8.string_linkage(1, "Cut")),
        ("LongName", style_block({"entry": 2}),
         v8.string_linkage(1, "LongName") + long_string_linkage(24, "ARROW", 4000)),
        ("Self", style_block({"entry": 3, "parent": 3}), v8.string_linkage(1, "Self")),
        ("Orphan", style_block({"entry": 4, "parent": 99}),
         v8.string_linkage(1, "Orphan") + info_linkage(2, cut=True)),
        ("FarFont", style_block({"entry": 5, "text_font": 100000}, [(0x7FFFFFFF, 65)]),
         v8.string_linkage(1, "FarFont")),
    ]
    records = [v8.element_record(TABLE, 0x2400, KIND, first_handle, count=len(bodies), body=b"\0" * 28)]
    for i, (_name, body, linkages) in enumerate(bodies):
        records.append(style_record(first_handle + 1 + i, body, linkages))
    return records


def folder(root, table):
    v8.load_folder(root)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] + v8.nonmodel_records()
                                                     + table))


DESIGNS = {
    "dimstyles.dgn": lambda: style_table(0x100, STYLES),
    "dimstyles_hostile.dgn": lambda: hostile_table(0x100),
}


def make_dimstyles(out, tmp):
    for name, table in DESIGNS.items():
        root = f"{tmp}/{name}"
        folder(root, table())
        v8.pack_folder(root, f"{out}/{name}")


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--defaults":
        print(default_block().hex())
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        make_dimstyles(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
