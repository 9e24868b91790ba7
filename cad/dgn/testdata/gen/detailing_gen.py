#!/usr/bin/python3
"""Detailing symbols as a design file keeps them: type-2 cells whose components are the symbol's
graphics and text nodes, and whose X-attributes carry the symbol records (handler 0x57000000: a
size record, id 1, and a symbol record, id 4, each a presence mask and the fields it names, packed
here field by field), the companion record (0x56EC0000) and the design links (0x56F50000, one
"DgnLinkNode" XML text a node: the root, id 1, names the top-level links).

  detailing_gen.py OUT   writes OUT/detailing.dgn, OUT/detailing3d.dgn and OUT/detailing_hostile.dgn,
                         and the markers' designs OUT/detailing_markers.dgn and OUT/detailing_markers3d.dgn

detailing.dgn (2D) and detailing3d.dgn (3D): one symbol of each kind (SYMBOLS), side by side,
with the texts and links the table gives them, and a line beside them.
detailing_hostile.dgn (2D): a title text whose symbol record is cut short inside its option word,
cells whose symbol record names type 0, 5 and 7 (they stay cells), a section marker whose link
records name each other as children, and a line that must still draw.

detailing_markers.dgn (2D) and detailing_markers3d.dgn (3D): arrow and detail markers (MARKERS)
whose components are all there, missing (texts only, a detail leader of one vertex) or surplus
(second lines, arcs and leaders, an ellipse, a pointer holding a second arc, a third text node).

SYMBOLS, HOSTILE and MARKERS are what the tests compare the designs' listings with.
"""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402
import periphery_gen as pg  # noqa: E402

LEVEL = 64
U = v8.UORS
CHAR = 1.0  # letter size, master units

# handle, kind (symbol type), class names (2D, 3D), origin, texts, links (handler, name, payload)
SYMBOLS = [
    (0x3100, 2, ("OdDgTitleText2d", "OdDgTitleText3d"), (0, 0), ["Plan A", "1:50"],
     [("URLLink", "Site", f'<URLLink xmlns="{pg.LINK_NS}"><URL>http://example.invalid/plan</URL></URLLink>'),
      ("LinkFolder", "Sheets", [("FileLink", "Sheet 2",
                                 f'<FileLink xmlns="{pg.LINK_NS}"><Moniker>{pg.moniker("s2.dgn", "C:/p/s2.dgn")}'
                                 '</Moniker></FileLink>')])]),
    (0x3200, 1, ("OdDgSectionMarker2d", "OdDgSectionMarker3d"), (20, 0), ["A", "A-3", "B", "B-4"],
     [("ModelLink", "Section model",
       f'<ModelLink xmlns="{pg.LINK_NS}"><Moniker>{pg.moniker("s.dgn", "C:/p/s.dgn")}</Moniker>'
       '<ModelName>Section</ModelName></ModelLink>')]),
    (0x3300, 3, ("OdDgArrowMarker2d", "OdDgArrowMarker3d"), (40, 0), ["1", "A-5"], []),
    (0x3400, 4, ("OdDgDetailMarker2d", "OdDgDetailMarker3d"), (60, 0), ["D", "A-7"],
     [("URLLink", "Detail", f'<URLLink xmlns="{pg.LINK_NS}"><URL>http://example.invalid/d</URL></URLLink>')]),
]
CODES = {1: 15, 2: 3, 3: 12, 4: 12}
SIZE_FACTOR = {1: 1.5, 2: None, 3: 2.0, 4: 1.25}
DETAIL_RADIUS = 4.0
LINE_HANDLE = 0x3900

# hostile cells: handle, symbol record bytes (id 4), size record or None, the class it loads as
HOSTILE = [
    (0x3100, struct.pack("<IB", 0x21, 2), struct.pack("<IH", 1, 1), "OdDgSectionMarker2d"),
    (0x3140, None, None, "OdDgCellHeader2d"),  # type 0: option word 0
    (0x3180, None, None, "OdDgCellHeader2d"),  # type 5
    (0x31C0, None, None, "OdDgCellHeader2d"),  # type 7
]


def size_record(value):
    """Record kind 1: mask A (bit 0 option word, bit 1 value A), option word A 1, value A."""
    if value is None:
        return struct.pack("<IH", 0x01, 1)
    return struct.pack("<IHd", 0x03, 1, value)


def symbol_record(symbol_type, flip=False, radius=None):
    """Record kind 2: mask B 0x69 (option word, value B1, code B, value B3) and bit 4 with a radius."""
    mask = 0x69 | (0x10 if radius else 0)
    out = struct.pack("<IH", mask, symbol_type | (0x80 if flip else 0))
    out += struct.pack("<d", 5000.0)
    if radius:
        out += struct.pack("<d", radius)
    return out + struct.pack("<Hd", CODES.get(symbol_type, 3), -1.0)


MARKER = struct.pack("<HHi", 1, 0x5700, -1)


def link_records(links):
    """The link tree, breadth first: root 1, links 2.., each folder's children after."""
    records = []
    queue = []
    top = list(range(2, 2 + len(links)))
    next_id = 2 + len(links)
    entries = []
    for i, link in enumerate(links):
        entries.append((top[i], 1, link))
        if link[0] == "LinkFolder":
            queue.append((top[i], link))
    children = {}
    while queue:
        fid, folder = queue.pop(0)
        ids = []
        for child in folder[2]:
            entries.append((next_id, fid, child))
            ids.append(next_id)
            if child[0] == "LinkFolder":
                queue.append((next_id, child))
            next_id += 1
        children[fid] = ids
    if not links:
        return []
    records.append((0x56F50000, 1, v8.xml_envelope(pg.link_node_xml(0, "LinkFolder", "", top, ""), 3), False))
    for xid, parent, (handler, name, payload) in entries:
        if handler == "LinkFolder":
            text = pg.link_node_xml(parent, handler, name, children.get(xid, []), "")
        else:
            text = pg.link_node_xml(parent, handler, name, None, payload)
        records.append((0x56F50000, xid, v8.xml_envelope(text, 3), False))
    return records


def text_node(handle, origin, text, is3d, code=7):
    """A text node holding one text, both components (node 0x7000 under the cell, text 0x5000)."""
    ox, oy = origin[0] * U, origin[1] * U
    w = h = CHAR * U / 0.006
    props = 0x0800 if is3d else 0
    disp = v8.display_record(props=props, color=0, rng=v8.uor_range([origin, (origin[0] + 4, origin[1] + 1)], is3d))
    body = struct.pack("<iIHHddd", 0, v8.TEXT_TRUETYPE, 0, code, 0.0, w, h)
    body += struct.pack("<4d3d", 1.0, 0, 0, 0, ox, oy, 0.0) if is3d else struct.pack("<d2d", 0.0, ox, oy)
    node = v8.element_record(7, 0x7000, LEVEL, handle, display=disp, count=1, body=body)
    data = text.encode("cp1252")
    tb = struct.pack("<IHH4d", v8.TEXT_TRUETYPE, 0, len(data), w, h, 0.0, 0.0)
    tb += struct.pack("<4d3d", 1.0, 0, 0, 0, ox, oy, 0.0) if is3d else struct.pack("<d2d", 0.0, ox, oy)
    tb += struct.pack("<H", 0) + data
    if len(tb) % 2:
        tb += b"\0"
    return [node, v8.element_record(17, 0x5000, LEVEL, handle + 1, display=v8.display_record(props=props), body=tb)]


def circle(handle, centre, r, is3d):
    v = dict(start=0.0, sweep=2 * 3.141592653589793, a=r * U, b=r * U, rot=0.0, o=(centre[0] * U, centre[1] * U))
    return v8.arc_record(handle, "arc", LEVEL, v, is3d, flags=0x5000)


def graphics(handle, kind, o, is3d):
    """The kind's components other than its text nodes, in role order."""
    x, y = o
    line = v8.drawn_record(v8.LINE, handle, LEVEL, [(x - 5, y), (x + 5, y)], is3d, color=3)
    if kind == 2:
        return [line]
    if kind == 1:
        return [line, circle(handle + 1, (x, y), 2.5, is3d)]
    leader = v8.drawn_record(v8.LINE_STRING, handle + 1, LEVEL, [(x + 2.5, y), (x + 6, y + 4), (x + 9, y + 4)],
                             is3d, color=2)
    if kind == 3:
        head = v8.drawn_record(v8.SHAPE, handle + 3, LEVEL, [(x + 9, y + 4), (x + 8, y + 4.5), (x + 8, y + 3.5)],
                               is3d, color=2)
        return [line, leader, circle(handle + 2, (x, y), 2.5, is3d), head]
    return [line, leader, circle(handle + 2, (x, y), 2.5, is3d), circle(handle + 3, (x + 12, y + 4), DETAIL_RADIUS,
                                                                         is3d)]


def symbol_records(handle, kind, origin, texts, is3d, name="Detailing"):
    parts = graphics(handle + 1, kind, origin, is3d)
    for i, t in enumerate(texts):
        parts += text_node(handle + 0x10 + 2 * i, (origin[0] - 2, origin[1] + 0.5 - 2 * i), t, is3d)
    # The header counts every record below it, the texts inside the nodes too.
    count = len(parts)
    box = [(origin[0] - 6, origin[1] - 8), (origin[0] + 17, origin[1] + 9)]
    return [v8.drawn_cell(handle, name, origin, count, is3d, box)] + parts


def symbol_xattributes(handle, kind, links):
    records = [(0x57000000, 4, symbol_record(kind, flip=kind == 3, radius=DETAIL_RADIUS if kind == 4 else None),
                False),
               (0x57000000, 1, size_record(SIZE_FACTOR[kind]), False),
               (0x56EC0000, 1, MARKER, False)]
    return v8.xattr_set(handle, records + link_records(links))


def write_design(tmp, out, name, is3d, graphic, sets):
    root = f"{tmp}/{name}"
    model = (0, "Design", "Detailing", 0, is3d, "m", "mm", "m", 10000.0, None)
    v8.load_folder(root, graphic=graphic, model=model)
    v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", v8.xattr_chunk(sets))
    fonts = [v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             v8.font_record(0x31, v8.TEXT_TRUETYPE, "DejaVu Sans")]
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] + fonts))
    v8.pack_folder(root, f"{out}/{name}")


def line(is3d):
    return v8.drawn_record(v8.LINE, LINE_HANDLE, LEVEL, [(0, -20), (70, -20)], is3d, component=False, color=1)


# Title texts and section markers whose components are all there, missing (texts only) or
# surplus (second lines and arcs, an ellipse, further text nodes), in OUT/detailing_titles.dgn
# (2D) and OUT/detailing_titles3d.dgn (3D): handle, kind, origin, what it holds, the components
# it holds (lines, arcs, ellipses) and its texts.
TITLES = [
    (0x3500, 2, (0, 0), "complete", dict(line=1), ["Plan A", "1:50"]),
    (0x3540, 2, (30, 0), "missing", dict(), ["Plan B", "1:20"]),
    (0x3580, 2, (60, 0), "surplus", dict(line=2, ellipse=1), ["Plan C", "1:10", "Extra"]),
    (0x3600, 1, (0, 40), "complete", dict(line=1, arc=1), ["A", "A-3", "B", "B-4"]),
    (0x3640, 1, (30, 40), "missing", dict(), ["C", "C-5", "D", "D-6"]),
    (0x3680, 1, (60, 40), "surplus", dict(line=2, arc=2), ["E", "E-7", "F", "F-8", "G"]),
]


def title_records(handle, kind, origin, have, texts, is3d):
    x, y = origin
    parts = []
    h = handle + 1
    for i in range(have.get("line", 0)):
        parts.append(v8.drawn_record(v8.LINE, h, LEVEL, [(x, y - i), (x + 20, y - i)], is3d, color=3))
        h += 1
    for i in range(have.get("arc", 0)):
        parts.append(circle(h, (x + 25 + 3 * i, y), 2.5, is3d))
        h += 1
    for _ in range(have.get("ellipse", 0)):
        v = dict(start=0.0, sweep=6.283185307179586, a=1.0 * U, b=0.5 * U, rot=0.0, o=(x * U, (y - 6) * U))
        parts.append(v8.arc_record(h, "ellipse", LEVEL, v, is3d, flags=0x5000))
        h += 1
    for i, t in enumerate(texts):
        parts += text_node(handle + 0x20 + 2 * i, (x + 2 + 20 * (i // 2), y + 1 - 3 * (i % 2)), t, is3d)
    box = [(x - 2, y - 8), (x + 30, y + 4)]
    return [v8.drawn_cell(handle, "Title", origin, len(parts), is3d, box)] + parts


def make_titles(out, tmp):
    for name, is3d in (("detailing_titles.dgn", False), ("detailing_titles3d.dgn", True)):
        graphic, sets = [], []
        for handle, kind, origin, _, have, texts in TITLES:
            graphic += title_records(handle, kind, origin, have, texts, is3d)
            records = [(0x57000000, 4, symbol_record(kind), False),
                       (0x57000000, 1, size_record(1.0 if kind == 1 else None), False),
                       (0x56EC0000, 1, MARKER, False)]
            sets.append(v8.xattr_set(handle, records))
        write_design(tmp, out, name, is3d, graphic + [line(is3d)], sets)


def make(out, tmp):
    make_titles(out, tmp)
    for name, is3d in (("detailing.dgn", False), ("detailing3d.dgn", True)):
        graphic, sets = [], []
        for handle, kind, _, origin, texts, links in SYMBOLS:
            graphic += symbol_records(handle, kind, origin, texts, is3d)
            sets.append(symbol_xattributes(handle, kind, links))
        write_design(tmp, out, name, is3d, graphic + [line(is3d)], sets)

    graphic, sets = [], []
    _, cut, size, _ = HOSTILE[0]
    graphic += symbol_records(0x3100, 2, (0, 0), ["Cut"], False)
    sets.append(v8.xattr_set(0x3100, [(0x57000000, 4, cut, False), (0x57000000, 1, size, False),
                                     (0x56EC0000, 1, MARKER, False)]))
    for (handle, _, _, _), symbol_type in zip(HOSTILE[1:], (0, 5, 7)):
        graphic += symbol_records(handle, 2, ((handle - 0x3100) // 0x40 * 10, 0), ["Stays"], False)
        sets.append(v8.xattr_set(handle, [(0x57000000, 4, symbol_record(symbol_type), False),
                                          (0x57000000, 1, size_record(None), False)]))
    # A section marker whose links name each other as children.
    graphic += symbol_records(0x3200, 1, (0, 20), ["L"], False)
    loop = [(0x56F50000, 1, v8.xml_envelope(pg.link_node_xml(0, "LinkFolder", "", [2], ""), 3), False),
            (0x56F50000, 2, v8.xml_envelope(pg.link_node_xml(1, "LinkFolder", "Loop", [3], ""), 3), False),
            (0x56F50000, 3, v8.xml_envelope(pg.link_node_xml(2, "LinkFolder", "Back", [2, 1], ""), 3), False)]
    sets.append(v8.xattr_set(0x3200, [(0x57000000, 4, symbol_record(1), False),
                                     (0x57000000, 1, size_record(1.0), False)] + loop))
    write_design(tmp, out, "detailing_hostile.dgn", False, graphic + [line(False)], sets)


# handle, kind, origin, what it holds, size factor, flip, and the components it holds by role
# (line, leader, arc, pointer, tip, ellipse), the last column the texts. Every marker gets the
# records of MARKER_XATTRS.
MARKERS = [
    (0x3300, 3, (0, 0), "complete", 1.0, False, dict(line=1, leader=1, arc=1, pointer=1, tip=1), ["1", "A-5"]),
    (0x3340, 3, (30, 0), "missing", 1.5, True, dict(), ["2", "A-6"]),
    (0x3380, 3, (60, 0), "surplus", 1.0, False,
     dict(line=2, leader=2, arc=2, pointer=1, pointer_arcs=2, tip=2, ellipse=1), ["3", "A-7", "X"]),
    (0x3400, 4, (0, 40), "complete", 1.0, False, dict(line=1, leader=1, arc=2), ["D", "A-8"]),
    (0x3440, 4, (30, 40), "missing", 1.0, False, dict(leader1=1), ["E", "A-9"]),
    (0x3480, 4, (60, 40), "surplus", 1.0, False, dict(line=2, leader=2, arc=3, ellipse=1), ["F", "A-10", "Y"]),
]
MARKER_RADIUS = 6.0


def marker_parts(handle, kind, o, have, is3d):
    """The marker's components other than its text nodes, numbered from handle."""
    x, y = o
    out = []
    h = handle
    for _ in range(have.get("line", 0)):
        out.append(v8.drawn_record(v8.LINE, h, LEVEL, [(x - 3, y), (x + 3, y)], is3d, color=3))
        h += 1
    for _ in range(have.get("leader", 0)):
        out.append(v8.drawn_record(v8.LINE_STRING, h, LEVEL, [(x + 3, y), (x + 8, y + 5), (x + 12, y + 5)], is3d,
                                   color=2))
        h += 1
    if have.get("leader1"):
        out.append(v8.drawn_record(v8.LINE_STRING, h, LEVEL, [(x + 3, y)], is3d, color=2))
        h += 1
    for i in range(have.get("arc", 0)):
        centre, r = ((x, y), MARKER_RADIUS) if i == 0 or kind == 3 else ((x + MARKER_RADIUS, y), 2.0)
        out.append(circle(h, centre, r, is3d))
        h += 1
    if have.get("pointer"):
        arcs = have.get("pointer_arcs", 1)
        inner = [v8.drawn_record(v8.LINE_STRING, h + 1, LEVEL,
                                 [(x - 3, y), (x - 4, y), (x, y + 4), (x + 4, y), (x + 3, y)], is3d, color=2)]
        for i in range(arcs):
            v = dict(start=0.0, sweep=-3.141592653589793, a=3 * U, b=3 * U, rot=0.0, o=(x * U, y * U))
            inner.append(v8.arc_record(h + 2 + i, "arc", LEVEL, v, is3d, flags=0x5000))
        disp = v8.display_record(props=0x0800 if is3d else 0, color=2, rng=v8.uor_range([(x - 4, y - 3), (x + 4, y + 4)],
                                                                                         is3d))
        out.append(v8.element_record(v8.COMPLEX_SHAPE, 0x7000, LEVEL, h, display=disp, count=len(inner),
                                     body=struct.pack("<I", 0)))
        out += inner
        h += 2 + arcs
    for _ in range(have.get("tip", 0)):
        out.append(v8.drawn_record(v8.SHAPE, h, LEVEL, [(x + 12, y + 5), (x + 11, y + 5.5), (x + 11, y + 4.5)], is3d,
                                   color=2))
        h += 1
    for _ in range(have.get("ellipse", 0)):
        v = dict(start=0.0, sweep=6.283185307179586, a=1.0 * U, b=0.5 * U, rot=0.0, o=(x * U, (y - 6) * U))
        out.append(v8.arc_record(h, "ellipse", LEVEL, v, is3d, flags=0x5000))
        h += 1
    return out


def marker_records(handle, kind, origin, have, texts, is3d):
    parts = marker_parts(handle + 1, kind, origin, have, is3d)
    for i, t in enumerate(texts):
        parts += text_node(handle + 0x20 + 2 * i, (origin[0] - 2, origin[1] + 1 - 2 * i), t, is3d)
    box = [(origin[0] - 8, origin[1] - 8), (origin[0] + 14, origin[1] + 8)]
    return [v8.drawn_cell(handle, "Marker", origin, len(parts), is3d, box)] + parts


def marker_xattributes(handle, kind, size, flip):
    records = [(0x57000000, 4, symbol_record(kind, flip=flip, radius=MARKER_RADIUS * U if kind == 4 else None), False),
               (0x57000000, 1, size_record(size), False),
               (0x56EC0000, 1, MARKER, False)]
    return v8.xattr_set(handle, records)


def make_markers(out, tmp):
    for name, is3d in (("detailing_markers.dgn", False), ("detailing_markers3d.dgn", True)):
        graphic, sets = [], []
        for handle, kind, origin, _, size, flip, have, texts in MARKERS:
            graphic += marker_records(handle, kind, origin, have, texts, is3d)
            sets.append(marker_xattributes(handle, kind, size, flip))
        write_design(tmp, out, name, is3d, graphic + [line(is3d)], sets)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        make(out, tmp)
        make_markers(out, tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
