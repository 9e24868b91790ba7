#!/usr/bin/python3
"""Writes resource font libraries (and damaged copies) into OUTDIR, packed with struct from the
glyph tables below. Independent of the C++ reader.

usage: make_rsc.py OUTDIR
       make_rsc.py --areas          the filled font's glyph areas (shapely), "code area" a line
       make_rsc.py --one OUT NUMBER NAME   one stroke font under that number and name
       make_rsc.py --linestyles OUTDIR      the line style resource files (linestyle_gen.py)

Files:
  fonts.rsc        fonts 3 "STROKE_DEMO" (strokes), 7 "FILL_DEMO" (filled) and 300 "HIGH"
  later.rsc        font 3 again, as "STROKE_LATER" (a later library wins)
  packed.rsc       font 9 "PACKED" with the packing word 1 (names not padded)
  renumber.rsc     fonts 20, 21, 22 whose resource indices are 7, 3 and 9
  short_names.rsc  two fonts but a name list of one: the second has no header or glyphs
  count_2p32.rsc   a font count of 2^32 - 1
  strokes_past_end.rsc  a glyph whose stroke words run past the end of the file
  bad_run.rsc      a glyph whose run claims more points than its words hold
  slots_0_127.rsc  fonts 0 to 127 ("F000" …): the built-in font goes to slot 128
  slots_all.rsc    fonts 0 to 255: no slot is free
"""

import os
import struct
import sys

# Section types, most significant byte first.
FT_HD, FT_CH, FT_LB, FT_NM, FT_VC, FT_VO = (
    int.from_bytes(t, "big") for t in (b"ftHD", b"ftCH", b"ftLB", b"ftNM", b"ftVC", b"ftVO"))

FILLED_FLAG = 0x4000

# Glyphs: code -> (width, [runs]); a run is a list of (x, y) points in font units.
STROKE_GLYPHS = {
    ord("H"): (60, [[(0, 0), (0, 80)], [(50, 0), (50, 80)], [(0, 40), (50, 40)]]),
    ord("E"): (60, [[(50, 0), (0, 0), (0, 80), (50, 80)], [(0, 40), (40, 40)]]),
    ord("L"): (60, [[(0, 80), (0, 0), (50, 0)]]),
    ord("O"): (60, [[(0, 0), (50, 0), (50, 80), (0, 80), (0, 0)]]),
    ord("*"): (60, [[(10, 20), (40, 60)], [(10, 60), (40, 20)]]),
}


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]


# Closed loops; which ones are holes follows from containment (the area oracle below says so
# explicitly).
FILLED_GLYPHS = {
    ord("O"): (70, [[(10, 0), (50, 0), (60, 10), (60, 70), (50, 80), (10, 80), (0, 70), (0, 10), (10, 0)],
                    box(15, 15, 45, 65)]),
    ord("B"): (70, [[(0, 0), (50, 0), (60, 10), (60, 35), (55, 40), (60, 45), (60, 70), (50, 80), (0, 80),
                     (0, 0)],
                    box(15, 12, 45, 33), box(15, 47, 45, 68)]),
    ord("8"): (70, [[(10, 0), (50, 0), (60, 10), (60, 35), (52, 40), (60, 45), (60, 70), (50, 80), (10, 80),
                     (0, 70), (0, 45), (8, 40), (0, 35), (0, 10), (10, 0)],
                    [(15, 12), (45, 12), (45, 33), (30, 36), (15, 33), (15, 12)],
                    [(15, 47), (30, 44), (45, 47), (45, 68), (15, 68), (15, 47)]]),
    # A hole with an island inside it: the island is outer again.
    ord("0"): (70, [box(0, 0, 60, 80), box(10, 10, 50, 70), box(25, 30, 35, 50)]),
    ord("H"): (70, [[(0, 0), (15, 0), (15, 32), (45, 32), (45, 0), (60, 0), (60, 80), (45, 80), (45, 48),
                     (15, 48), (15, 80), (0, 80), (0, 0)]]),
    ord("E"): (70, [[(0, 0), (60, 0), (60, 14), (16, 14), (16, 33), (50, 33), (50, 47), (16, 47), (16, 66),
                     (60, 66), (60, 80), (0, 80), (0, 0)]]),
    ord("L"): (70, [[(0, 0), (60, 0), (60, 15), (15, 15), (15, 80), (0, 80), (0, 0)]]),
    # An open run in a filled font: drawn as strokes.
    ord("/"): (70, [[(0, 0), (60, 80)]]),
}

# Outer loops and their holes of the filled glyphs, for the area oracle.
FILLED_REGIONS = {
    ord("O"): [(0, [1])],
    ord("B"): [(0, [1, 2])],
    ord("8"): [(0, [1, 2])],
    ord("0"): [(0, [1]), (2, [])],
    ord("H"): [(0, [])],
    ord("E"): [(0, [])],
    ord("L"): [(0, [])],
}

# Metrics of the generated fonts: cell size 100, ascent 80, full height 100.
CELL, ASCENT, FULL = 100, 80, 100


class Font:
    def __init__(self, number, name, glyphs, flags=0, default_char=ord("*"), ascent=ASCENT, cell=CELL,
                 full=FULL, default_width=0, missing_advance=0):
        self.number, self.name, self.glyphs, self.flags = number, name, glyphs, flags
        self.default_char, self.ascent, self.cell, self.full = default_char, ascent, cell, full
        self.default_width, self.missing_advance = default_width, missing_advance


def strokes(runs):
    words = []
    for run in runs:
        words += [1, len(run)]
        for x, y in run:
            words += [x, y]
    return struct.pack("<%dh" % len(words), *words)


def header_block(font):
    prefix = bytearray(32)
    struct.pack_into("<H", prefix, 18, font.flags)
    codes = sorted(font.glyphs)
    first, last = (codes[0], codes[-1]) if codes else (0, 0)
    block = bytes(prefix) + struct.pack("<hhhh", len(codes), first, last, font.default_char)
    block += bytes(8) + struct.pack("<hhhhhhh", 85, font.full, font.cell, font.ascent, font.default_width, 0,
                                    font.missing_advance)
    block += bytes(10) + struct.pack("<h", 0) + bytes(16) + struct.pack("<hhh", 0, 15, 15)
    assert len(block) == 96
    return block


def name_list(entries, packing):
    out = struct.pack("<II", 0, len(entries))
    for value, name in entries:
        raw = name.encode("latin-1") + b"\0"
        out += struct.pack("<IIIII", 0, 0, value, 0, len(raw)) + raw
        if packing != 1:
            out += bytes((4 - len(raw) % 4) % 4)
    return out


def library(fonts, packing=0, resource_indices=None, name_entries=None, font_count=None, vector_sizes=None,
            tail_cut=0):
    """The bytes of a library. resource_indices: per font its index in the per-font sections
    (default 0, 1, 2 …); name_entries: how many fonts the name list names (default all);
    font_count: the count the header directory entry states; vector_sizes: {(font, code): size}
    overrides of the vector record sizes."""
    indices = resource_indices or list(range(len(fonts)))
    named = len(fonts) if name_entries is None else name_entries
    # Indices out of range are read as ranks: the per-font sections are laid out by rank then.
    if max(indices) >= len(fonts):
        ranked = sorted(range(len(fonts)), key=lambda i: indices[i])
        places = [ranked.index(i) for i in range(len(fonts))]
    else:
        places = indices
    slots = max(places) + 1
    out = bytearray(b"QVX resource font library".ljust(76, b"\0"))
    out += bytes(12)  # directory offset, count, packing: patched below

    def place(data):
        while len(out) % 4:
            out.append(0)
        at = len(out)
        out.extend(data)
        return at

    def section(offsets):
        entries = bytearray(32 * slots)
        for i, off in enumerate(offsets):
            struct.pack_into("<III", entries, 32 * places[i], 0, 0, off)
        return place(bytes(entries))

    headers = [place(header_block(f)) for f in fonts]
    tables, offset_tables, bases = [], [], []
    for fi, f in enumerate(fonts):
        codes = sorted(f.glyphs)
        table = b""
        for code in codes:
            width, runs = f.glyphs[code]
            xs = [x for run in runs for x, _ in run] or [0]
            table += struct.pack("<hHhh", code, width, min(xs), max(xs)) + bytes(12)
        tables.append(place(table))
        vectors = b""
        pairs = b""
        for code in codes:
            record = bytes(12) + strokes(f.glyphs[code][1])
            size = (vector_sizes or {}).get((fi, code), len(record))
            pairs += struct.pack("<II", len(vectors), size)
            vectors += record
        bases.append(place(vectors))
        offset_tables.append(place(pairs))
    hd = section(headers)
    ch = section(tables)
    vc = section(bases)
    vo = section(offset_tables)
    lb_list = place(name_list([(f.number, f.name) for f in fonts], packing))
    lb = place(struct.pack("<III", 0, 0, lb_list))
    nm_list = place(name_list([(indices[i], fonts[i].name) for i in range(named)], packing))
    nm = place(struct.pack("<III", 0, 0, nm_list))
    count = len(fonts) if font_count is None else font_count
    directory = b""
    for kind, n, off in ((FT_HD, count, hd), (FT_CH, 0, ch), (FT_LB, 0, lb), (FT_NM, 0, nm), (FT_VC, 0, vc),
                         (FT_VO, 0, vo), (0x12345678, 0, 0)):
        directory += struct.pack("<IIIIII", 0, kind, n, off, 0, 0)
    dir_at = place(directory)
    struct.pack_into("<III", out, 76, dir_at, 7, packing)
    data = bytes(out)
    return data[:len(data) - tail_cut] if tail_cut else data


def demo_fonts():
    return [
        Font(3, "STROKE_DEMO", STROKE_GLYPHS),
        Font(7, "FILL_DEMO", FILLED_GLYPHS, flags=FILLED_FLAG, default_char=ord("O")),
        Font(300, "HIGH", STROKE_GLYPHS),
    ]


def write_all(outdir):
    os.makedirs(outdir, exist_ok=True)

    def put(name, data):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)

    put("fonts.rsc", library(demo_fonts()))
    put("later.rsc", library([Font(3, "STROKE_LATER", {ord("L"): STROKE_GLYPHS[ord("L")]})]))
    put("packed.rsc", library([Font(9, "PACKED", STROKE_GLYPHS)], packing=1))
    put("renumber.rsc", library([Font(20, "R20", STROKE_GLYPHS), Font(21, "R21", STROKE_GLYPHS),
                                 Font(22, "R22", STROKE_GLYPHS)], resource_indices=[7, 3, 9]))
    put("short_names.rsc", library([Font(30, "NAMED", STROKE_GLYPHS), Font(31, "UNNAMED", STROKE_GLYPHS)],
                                   name_entries=1))
    put("count_2p32.rsc", library(demo_fonts(), font_count=0xFFFFFFFF))
    put("strokes_past_end.rsc", library([Font(4, "PAST_END", STROKE_GLYPHS)],
                                        vector_sizes={(0, ord("O")): 0x7FFFFFF0}))
    # The run of "L" claims 3 points but its record ends after 1.
    one_glyph = {ord("L"): STROKE_GLYPHS[ord("L")]}
    put("slots_0_127.rsc", library([Font(n, "F%03d" % n, one_glyph) for n in range(128)]))
    put("slots_all.rsc", library([Font(n, "F%03d" % n, one_glyph) for n in range(256)]))
    put("bad_run.rsc", library([Font(5, "BAD_RUN", {ord("L"): (60, [[(0, 80), (0, 0), (50, 0)]])})],
                               vector_sizes={(0, ord("L")): 12 + 2 * 4}))


def areas():
    from shapely.geometry import Polygon
    for code, regions in sorted(FILLED_REGIONS.items()):
        loops = FILLED_GLYPHS[code][1]
        total = sum(Polygon(loops[outer], [loops[h] for h in holes]).area for outer, holes in regions)
        print(code, repr(total))


def main(argv):
    if len(argv) == 2 and argv[1] == "--areas":
        areas()
    elif len(argv) == 5 and argv[1] == "--one":
        with open(argv[2], "wb") as f:
            f.write(library([Font(int(argv[3]), argv[4], STROKE_GLYPHS)]))
    elif len(argv) == 3 and argv[1] == "--linestyles":
        import linestyle_gen
        linestyle_gen.write_rsc_files(argv[2])
    elif len(argv) == 2 and not argv[1].startswith("-"):
        write_all(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
