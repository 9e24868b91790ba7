#!/usr/bin/python3
"""Line style fixtures, packed with struct from the byte tables below; independent of the C++ reader.

usage: linestyle_gen.py --styled OUTDIR   styled.dgn alone
       linestyle_gen.py --rsc OUTDIR      the resource files alone
make_v8.py calls make_styled(out, tmp) among its designs; make_rsc.py --linestyles OUTDIR calls
write_rsc_files(outdir).

styled.dgn: one horizontal line per style 1 to 7 (a master unit long, so that the built-in strokes
show at the page's scale), a line of a design line code (entry id 8) at a scale of 2 from its
modification linkage, and a line of a compound (entry id 9) whose first line code is another
design definition. STYLED_LINES gives (handle, style, y, scale or None).

Resource files:
  lstyles.rsc         line codes 5 and 6, a compound of three (5, 6 and the undefined 99), a line
                      point on 5, a V8 point symbol with 40 bytes of data, a compound that contains
                      itself, and a name of an unknown kind whose value is 2 (RSC_NAMES)
  lstyles_later.rsc   its own line code 5 ("LATER_DASH"): references resolve inside each file
  lstyles_format5.rsc the same as lstyles.rsc with a name resource of format 5 (entries of tag 3)
  lstyles_huge_count.rsc   a line code whose stroke count is 2^32 - 1
  lstyles_huge_dir.rsc     a directory count of 2^32 - 1
  lstyles_huge_list.rsc    a resource list count of 2^32 - 1
  lstyles_name_past.rsc    a name whose length runs past the end of the file
"""

import os
import shutil
import struct
import sys
import tempfile

TYPE_L8PS, TYPE_LSPS, TYPE_LSLS, TYPE_LSLP, TYPE_LSLC, TYPE_LSNM = (
    int.from_bytes(t, "big") for t in (b"l8PS", b"lsPS", b"lsLS", b"lsLP", b"lsLC", b"lsNM"))

# The built-in strokes, as the library must hold them bit for bit.
BUILT_IN = {
    1: [0.0, -0.03707715704906973],
    2: [0.03707715704906973, -0.024718104699379823],
    3: [0.06179526174844955, -0.024718104699379823],
    4: [0.049436209398759645, -0.024718104699379823, 0.0, -0.024718104699379823],
    5: [0.018538578524534863, -0.024718104699379823],
    6: [0.0, -0.024718104699379823, 0.04325668322391468, -0.024718104699379823, 0.0, -0.024718104699379823],
    7: [0.055615735573604594, -0.024718104699379823, 0.018538578524534863, -0.024718104699379823],
}

# ---- resource data blocks ----

HEAD = bytes(range(128)) + struct.pack("<qi", 0x0102030405060708, 77)


def stroke(length, dash=True, a=0.0, b=0.0):
    return struct.pack("<3d5i4B", length, a, b, 1, 2, 3, 4, 5, 1 if dash else 0, 0, 0, 0xEE)


def line_code(strokes, count=None):
    """strokes: signed lengths, positive a dash, negative a gap."""
    n = len(strokes) if count is None else count
    body = HEAD + struct.pack("<id5diii", 11, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 0x39, 7, 12)
    body += struct.pack("<I", n)
    return body + b"".join(stroke(abs(s), s > 0) for s in strokes)


def compound(components):
    """components: (type code, id, offset)."""
    body = HEAD + struct.pack("<8i", *range(8)) + struct.pack("<i", len(components))
    for type_, id_, offset in components:
        body += struct.pack("<ii4id3q", type_, id_, 9, 8, 7, 6, offset, 1, 2, 3)
    return body


def line_point(base_type, base_id, symbols):
    """symbols: (type code, id, stroke number, flags)."""
    body = HEAD + struct.pack("<idiiii", 3, 0.25, base_type, base_id, 4, len(symbols))
    for type_, id_, number, flags in symbols:
        body += struct.pack("<iiHHidd3dd3d", type_, id_, number, flags, 5, 0.1, 0.2, 0, 0, 0, 45.0, 0, 0, 0)
    return body


def point_symbol(data):
    body = HEAD + struct.pack("<i", 6) + struct.pack("<9d", -1, -1, 0, 1, 1, 0, 0, 0, 0) + struct.pack("<d", 1.5)
    body += struct.pack("<12d", *range(12)) + struct.pack("<i", 8) + struct.pack("<i", len(data))
    return body + (data if data else bytes(8))


# ---- resource files ----

def rsc_file(resources, names, kind=1, directory_count=None, list_counts=None, name_format=7):
    """resources: {type code: [(id, data)]}; names: [(type code, id, name bytes, padded)];
    list_counts: {type code: the count its directory entry states}; name_format 5 writes entries
    of tag 3, without the two optional values."""
    types = list(resources) + [TYPE_LSNM]
    name_data = struct.pack("<ii", name_format, len(names))
    tag = 7 if name_format == 7 else 3
    for type_, id_, name, padded in names:
        name_data += struct.pack("<iII", tag, type_, id_) + bytes(12) + (bytes(8) if tag == 7 else b"")
        name_data += struct.pack("<i", len(name)) + name
        if padded:
            name_data += bytes(-len(name) % 4)
    lists = dict(resources)
    lists[TYPE_LSNM] = [(1, name_data)]
    header_size, entry_size, list_entry = 88, 24, 32
    directory_at = header_size
    offset = directory_at + entry_size * len(types)
    list_at = {}
    for t in types:
        list_at[t] = offset
        offset += list_entry * len(lists[t])
    data_at = {}
    for t in types:
        for i, (_, data) in enumerate(lists[t]):
            data_at[(t, i)] = offset
            offset += len(data)
    out = bytes(range(64)) + struct.pack("<3I", 1, 2, 3)
    out += struct.pack("<III", directory_at, len(types) if directory_count is None else directory_count, kind)
    for t in types:
        out += struct.pack("<6I", 0, t, (list_counts or {}).get(t, len(lists[t])), list_at[t], 0, 0)
    for t in types:
        for i, (id_, data) in enumerate(lists[t]):
            out += struct.pack("<8I", 0, id_, data_at[(t, i)], len(data), 0, 0, 0, 0)
    for t in types:
        for _, data in lists[t]:
            out += data
    return out


SYMBOL_DATA = bytes(range(40))
RSC_RESOURCES = {
    TYPE_L8PS: [(10, point_symbol(SYMBOL_DATA))],
    TYPE_LSLS: [(7, compound([(TYPE_LSLC, 5, 0.0), (TYPE_LSLC, 6, 0.05), (TYPE_LSLC, 99, 0.1)])),
                (11, compound([(TYPE_LSLS, 11, 0.0), (TYPE_LSLC, 6, 0.0)]))],
    TYPE_LSLC: [(5, line_code([0.2, -0.1])), (6, line_code([0.05, -0.05, 0.15, -0.05]))],
    TYPE_LSLP: [(8, line_point(TYPE_LSLC, 5, [(TYPE_LSPS, 9, 0, 3)]))],
}
# (type code, id, name, padded); the names the map gives and the position or value each has.
RSC_NAMES = [
    (TYPE_LSLC, 5, b"RSC_DASH", True),
    (TYPE_LSLC, 6, b"RSC_DOTS", False),
    (TYPE_LSLS, 7, b"RSC_COMPOUND", True),
    (TYPE_LSLP, 8, b"RSC_POINTS", True),
    (TYPE_L8PS, 10, b"RSC_SYM", False),
    (TYPE_LSLS, 11, b"RSC_SELF", True),
    (0x12345678, 2, b"RSC_OTHER", True),
]
# Reading order l8PS, lsPS, lsLS, lsLC, lsLP gives the positions.
RSC_POSITIONS = {"RSC_SYM": 0, "RSC_COMPOUND": 1, "RSC_SELF": 2, "RSC_DASH": 3, "RSC_DOTS": 4, "RSC_POINTS": 5}
RSC_VALUES = dict(RSC_POSITIONS, RSC_OTHER=2)


def rsc_files():
    later = {TYPE_LSLC: [(5, line_code([0.3, -0.3]))], TYPE_LSLS: [(1, compound([(TYPE_LSLC, 5, 0.0)]))]}
    return {
        "lstyles.rsc": rsc_file(RSC_RESOURCES, RSC_NAMES),
        "lstyles_later.rsc": rsc_file(later, [(TYPE_LSLC, 5, b"LATER_DASH", True),
                                              (TYPE_LSLS, 1, b"LATER_COMPOUND", True)]),
        "lstyles_huge_count.rsc": rsc_file({TYPE_LSLC: [(5, line_code([0.2, -0.1], count=0xFFFFFFFF))]},
                                           [(TYPE_LSLC, 5, b"HUGE", True)]),
        "lstyles_huge_dir.rsc": rsc_file(RSC_RESOURCES, RSC_NAMES, directory_count=0xFFFFFFFF),
        "lstyles_name_past.rsc": rsc_file(RSC_RESOURCES, RSC_NAMES)[:-8],
        "lstyles_format5.rsc": rsc_file(RSC_RESOURCES, RSC_NAMES, name_format=5),
        "lstyles_huge_list.rsc": rsc_file(RSC_RESOURCES, RSC_NAMES, list_counts={TYPE_LSLC: 0xFFFFFFFF}),
    }


def write_rsc_files(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, data in rsc_files().items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


# ---- the styled design ----

# Design definitions: (handle, name, resource type, block, references).
LINE_CODE_8 = [0.06, -0.03, 0.015, -0.03]
COMPOUND_FIRST = [0.04, -0.02]
STYLE_RECORDS = [(8, "DESIGN_CODE", 0x710), (9, "DESIGN_COMPOUND", 0x712)]
# (handle, style, y in master units, scale from the modification linkage or None)
STYLED_LINES = [(0x901 + i, s, 0.08 * (9 - i), None) for i, s in enumerate(range(1, 8))] + [
    (0x908, 8, 0.08 * 2, 2.0),
    (0x909, 9, 0.08 * 1, None),
]
LINE_LENGTH = 1.0


def dashes_of(style):
    """The plain dashes a style draws with, and the scale they are drawn at."""
    for _, s, _, scale in STYLED_LINES:
        if s == style:
            break
    if style in BUILT_IN:
        return BUILT_IN[style], 1.0
    return (LINE_CODE_8 if style == 8 else COMPOUND_FIRST), scale or 1.0


def def_record(v8, handle, name, rtype, block, refs):
    units = [ord(c) for c in name][:64]
    body = struct.pack("<8ih", *range(8), 3) + struct.pack("<H", rtype)
    body += struct.pack("<64H", *(units + [0] * (64 - len(units))))
    body += struct.pack("<HHHh", len(refs), 8 * len(refs), len(block), 0) + block
    body += b"".join(struct.pack("<q", r) for r in refs) + bytes(28)
    return v8.element_record(95, 0x4000, 8, handle, body=body)


def style_record(v8, handle, entry, name, definition, dtype):
    units = [ord(c) for c in name][:64]
    body = struct.pack("<iihhHhiiiiIiiiQhhI", 1, 2, 3, 4, 1, 5, 6, 7, 8, 9, 0, 10, 11, 12, definition, dtype, 13,
                       entry)
    body += struct.pack("<64H", *(units + [0] * (64 - len(units))))
    return v8.element_record(95, 0x4000, 7, handle, body=body)


def styled_nonmodel(v8):
    defs = [
        def_record(v8, 0x710, "DESIGN_CODE", 3, line_code(LINE_CODE_8), []),
        def_record(v8, 0x711, "COMPOUND_PART", 3, line_code(COMPOUND_FIRST), []),
        def_record(v8, 0x712, "DESIGN_COMPOUND", 2,
                   compound([(TYPE_LSLC, 0, 0.0), (TYPE_LSLC, 0, 0.02)]), [0x711, 0x710]),
    ]
    styles = [style_record(v8, 0x720 + i, entry, name, handle, 3 if entry == 8 else 2)
              for i, (entry, name, handle) in enumerate(STYLE_RECORDS)]
    return ([v8.element_record(96, 0x2400, 8, 0x70F, count=len(defs), body=bytes(4))] + defs
            + [v8.element_record(96, 0x2400, 7, 0x71F, count=len(styles), body=bytes(4))] + styles)


def styled_lines(v8):
    """2D lines in master units (the drawing's units, in which the built-in strokes are given)."""
    records = []
    for handle, style, y, scale in STYLED_LINES:
        links = v8.user_linkage(31225, struct.pack("<Id", 1, scale)) if scale else b""
        records.append(v8.drawn_record(v8.LINE, handle, 1, [(0.0, y), (LINE_LENGTH, y)], False, color=3, weight=2,
                                       style=style, component=False, linkages=links))
    return records


def make_styled(out, tmp):
    import make_v8 as v8
    root = f"{tmp}/styled"
    v8.geometry_folder(root, False, graphic=styled_lines(v8))
    table = v8.color_table_record(0x3F0)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, v8.GEOMETRY_LEVELS) + [table]
                                                   + styled_nonmodel(v8) + v8.nonmodel_records()[1:]))
    v8.pack_folder(root, f"{out}/styled.dgn")


def main(argv):
    if len(argv) == 3 and argv[1] == "--styled":
        import tempfile
        import shutil
        os.makedirs(argv[2], exist_ok=True)
        tmp = tempfile.mkdtemp()
        try:
            make_styled(argv[2], tmp)
        finally:
            shutil.rmtree(tmp)
    elif len(argv) == 3 and argv[1] == "--rsc":
        write_rsc_files(argv[2])
    else:
        sys.stderr.write("usage: linestyle_gen.py --styled OUTDIR | --rsc OUTDIR\n")
        return 1
    return 0


def run_in_scratch(make, usage):
    """The command line of a generator whose make(out, scratch) writes its designs into OUT
    through a scratch folder of its own, removed at the end."""
    if len(sys.argv) != 2:
        sys.stderr.write(usage)
        sys.exit(1)
    os.makedirs(sys.argv[1], exist_ok=True)
    scratch = tempfile.mkdtemp()
    try:
        make(sys.argv[1], scratch)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
