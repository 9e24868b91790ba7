#!/usr/bin/python3
"""The periphery tables of a design: environments, an element template, a link set, a colour
book, named groups, a level filter table, dictionary and registered application records and an
auxiliary coordinate system, each as a design file keeps it.

  periphery_gen.py OUT   writes OUT/periphery/periphery.dgn and OUT/periphery/hostile.dgn

periphery.dgn: the records of the tables below in the non-model chunk (with their X-attributes),
the lines of LINES in the model's graphic chunk and the named groups of GROUPS in its control
chunk (a header, then components whose dependency linkages list the members). The template's
parameters are binary XML written here by hand (bin_xml), so a reader's decoding and its writer's
encoding are checked against another writer.

hostile.dgn: a template group whose binary XML names a string past its data and which names itself
as its parent, two template groups each the other's parent, a link set whose node X-attributes name
themselves as children, a named group of 100,000 members that also names
itself, a filter member linkage of its header word alone and a level filter record cut short.
"""

import os
import shutil
import struct
import sys
import tempfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

# ---- the model's lines and named groups ----

# (handle, level, colour, from, to) in master units
LINES = [(0xC01, 64, 3, (0, 0), (10, 0)), (0xC02, 64, 4, (0, 2), (10, 6)), (0xC03, 64, 5, (12, 0), (12, 8))]
# (handle, name, second text, group flags, members); a member is (path, member flags); a path of
# no handles is written as a path linkage without ids.
GROUPS = [
    (0xD01, "Walls", "outer", 0x05, [((0xC01,), 1), ((0xC02,), 0xFFFFFFFF), ((0xC01, 0x55), 2),
                                     ((0xC03, 0x56, 0x57), 0)]),
    (0xD10, "Gap", "", 0x00, [((), 0), ((0xC03,), 7)]),
]


def member_linkages(members):
    ones = [(p, f) for p, f in members if len(p) == 1]
    twos = [(p, f) for p, f in members if len(p) == 2]
    longer = [(p, f) for p, f in members if len(p) != 1 and len(p) != 2]
    out = []
    copy = 0x200  # copy option 2 in bits 8 and 9
    if ones:
        roots = b"".join(struct.pack("<Qd", p[0], float(f)) for p, f in ones)
        out.append(v8.dependency_linkage(9998, 0, 1, len(ones), roots, copy))
    if twos:
        roots = b"".join(struct.pack("<QdQ", p[0], float(f), p[1]) for p, f in twos)
        out.append(v8.dependency_linkage(9998, 0, 5, len(twos), roots, copy))
    for p, f in longer:
        root = struct.pack("<Iid", len(p), 0, float(f)) + b"".join(struct.pack("<Q", h) for h in p)
        out.append(v8.dependency_linkage(9998, 0, 6, 1, root, copy))
    return out


def group_records(handle, name, second, flags, members):
    body = struct.pack("<IIIHH", 0, flags, 0x21, 1, 0) + bytes(148)
    linkages = v8.string_linkage(43, name) + (v8.string_linkage(44, second) if second else b"")
    comps = [v8.element_record(111, 0x4000, 0, handle + 1 + i, linkages=lk)
             for i, lk in enumerate(member_linkages(members))]
    head = v8.element_record(110, 0x2000, 0, handle, count=len(comps), body=body, linkages=linkages)
    return [head] + comps


def lines():
    return [v8.drawn_record(v8.LINE, h, lv, [a, b], False, color=c, component=False) for h, lv, c, a, b in LINES]


# ---- binary XML ----

FIXED_HEAD = bytes([0x01]) + b"BECXML" + bytes([0, 0xFF, 0x0A, 0x0D, 0x01, 0, 0, 0x03, 0, 0, 0x30])
ROOT_TOKENS = bytes([3, 0, 5, 1, 0x11, 2, 5, 3, 0x11, 4, 6])


def compact(n):
    if n < 240:
        return bytes([n])
    if n < 256:
        return bytes([0xF1, n])
    return bytes([0xF2]) + struct.pack("<H", n)


def typed(value):
    kind, v = value
    if kind == "bool":
        return bytes([0x10, 0xF1, 1 if v else 0])
    if kind == "short":
        return bytes([0x10, 0xF2]) + struct.pack("<h", v)
    if kind == "double":
        return bytes([0x10, 0xF7]) + struct.pack("<d", v)
    if kind == "point":
        return bytes([0x10, 0xF9]) + struct.pack("<3d", *v)
    if kind == "index":
        return bytes([0x10, 0xF6]) + compact(14) + bytes([0, 1, v]) + bytes(11)
    if kind == "rgb":
        return bytes([0x10, 0xF6]) + compact(14) + bytes([0, 2, 0]) + bytes(v) + bytes(8)
    raise ValueError(kind)


def bin_xml(root, entries):
    """Entries of (path, value); a value ("string", text) goes by its table index."""
    table = [root, "instanceId", "", "xmlns", root + ".01.00"]

    def index(s):
        if s in table[5:]:
            return 5 + table[5:].index(s)
        table.append(s)
        return len(table) - 1
    paths = [[index(n) for n in p] for p, _ in entries]
    strings = [index(v[1]) if v[0] == "string" else 0 for _, v in entries]
    out = struct.pack("<I", 0x01010000) + root.encode("utf-16-le") + b"\0\0" + struct.pack("<II", 1, 0) + FIXED_HEAD
    out += compact(len(table)) + b"".join(b"\xfa" + compact(len(s.encode())) + s.encode() for s in table)
    out += ROOT_TOKENS
    k = 0
    for i, (path, value) in enumerate(entries):
        for j in range(k, len(path)):
            out += b"\x02" + compact(paths[i][j])
        out += (b"\x11" + compact(strings[i])) if value[0] == "string" else typed(value)
        k = 0
        if i + 1 < len(entries):
            nxt = paths[i + 1]
            while k < len(path) and k < len(nxt) and paths[i][k] == nxt[k]:
                k += 1
            if k == len(nxt) and k > 0:
                k -= 1
                if k > 0 and entries[i + 1][0][-1] == "Value":
                    k -= 1
        out += b"\x04" * (len(path) - k)
    return out + b"\x04"


TEMPLATE_ENTRIES = [
    (["Symbology", "Color"], ("index", 3)),
    (["Symbology", "Color"], ("rgb", (10, 20, 30))),
    (["Symbology", "Weight"], ("short", 2)),
    (["Symbology", "Style", "Value"], ("string", "dashed")),
    (["Geometry", "Offset"], ("point", (1.5, -2.0, 0.0))),
    (["Geometry", "Scale"], ("double", 0.25)),
    (["Text", "Bold"], ("bool", True)),
]


def template_header(template_id, is_group, name, parent):
    units = name.encode("utf-16-le")
    return struct.pack("<IIII", 1, 0x01010100, template_id, 1 if is_group else 0) + struct.pack(
        "<I", len(name)) + units + bytes([21]) + struct.pack("<I", parent)


# ---- the other tables ----

ENVIRONMENT = ('<Environment Enabled="true" BackgroundEnabled="true" BackgroundMode="1" Name="Dusk" Index="0" '
               'IndirectLayerIndex="0" FogType="2" IntensityExponent="1.000000" IndirectIntensityExponent="1.000000" '
               'FogDensity="0.500000" FogStart="0.000000" FogEnd="1.000000" FogBrightness="1.000000" '
               'BackgroundImage="sky.jpg" EnvironmentLuxIntensity="10.000000" IndirectLuxIntensity="10.000000" '
               'FogColor.R="1.000000" FogColor.G="0.001961" FogColor.B="0.503922" BackgroundColor.R="0.001961" '
               'BackgroundColor.G="0.001961" BackgroundColor.B="0.001961"><SkyLight SolarSize="1.000000" />'
               '<Gradient GroundExponent="0.500000" SkyExponent="2.000000" /></Environment>\r\n')
COLOR_BOOK = ('<ColorBook><Entry Name="Brick" Color="(180,60,40)"/><Entry Name="Slate" Color="(10,20,30)"/>'
              '</ColorBook>')
FILTER_DEFINITIONS = [(1, 5, "filter-compose"), (2, 2, "level-id"), (3, 5, "level-name")]
# (handle, entry id, name, expressions by member id)
FILTERS = [(0x611, 1, "Walls only", {3: "Wall*"}), (0x612, 2, "Low ids", {2: "<10", 3: "A*"})]


def filter_member(member_id, type_, name, expression):
    a, b = name.encode(), expression.encode()
    data = struct.pack("<IhHIII", member_id, type_, 0, len(a), len(b), len(a) + len(b)) + a + b
    data += bytes((8 - (len(a) + len(b)) % 8) % 8)
    return v8.user_linkage(22237, data)


def periphery_records():
    recs = []
    # Level filter table (kind 4) and its records.
    definitions = b"".join(filter_member(i, t, n, "") for i, t, n in FILTER_DEFINITIONS)
    recs.append(v8.element_record(96, 0x6400, 4, 0x610, count=len(FILTERS), body=struct.pack("<hHiI", 1, 0, -1, 0),
                                  linkages=v8.string_linkage(1, "level-filter") + definitions))
    for h, entry, name, expressions in FILTERS:
        members = b"".join(filter_member(i, 0, "", e) for i, e in sorted(expressions.items()))
        recs.append(v8.element_record(95, 0x4000, 4, h, body=struct.pack("<iihhHH", entry, -1, 0, 1, 1, 0),
                                      linkages=v8.string_linkage(1, name) + members))
    # Dictionary (kind 9) and registered applications (kind 10).
    recs.append(v8.element_record(96, 0x2000, 9, 0x620, count=1, body=struct.pack("<hhQ", 3, 4, 0x99)))
    recs.append(v8.element_record(95, 0x4000, 9, 0x621, body=struct.pack("<Q", 0xC01),
                                  linkages=v8.string_linkage(1, "first line")))
    recs.append(v8.element_record(96, 0x2000, 10, 0x630, count=1, body=bytes(4)))
    recs.append(v8.element_record(95, 0x4000, 10, 0x631, body=b"app-data",
                                  linkages=v8.string_linkage(1, "Periphery App")))
    # An auxiliary coordinate system: a turn of 90 degrees about z, origin (5, 6, 7), type 1.
    rotation = (0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    acs = struct.pack("<9d3dHHHH", *rotation, 5.0, 6.0, 7.0, 2 | 0x40, 0x11, 0x22, 0x33)
    recs.append(v8.element_record(5, 0x0000, 3, 0x640, body=acs,
                                  linkages=v8.string_linkage(1, "Site") + v8.string_linkage(2, "survey grid")))
    # Environment map table, colour book, element template and link set: their data in X-attributes.
    recs.append(v8.element_record(107, 0x0000, 0, 0x650, body=struct.pack("<ii", 0, 1)))
    recs.append(v8.element_record(66, 0x0000, 17, 0x660, body=bytes(range(64)),
                                  linkages=v8.string_linkage(1, "Masonry")))
    recs.append(v8.element_record(66, 0x0000, 20, 0x670, body=struct.pack("<H", 0x583B) + b"tp"))
    recs.append(v8.element_record(66, 0x0000, 20, 0x680, body=struct.pack("<H", 0x5842) + bytes([1, 0, 0, 0, 0, 0])))
    return recs


LINK_NS = "BentleyDesignLinksPersistence.01.00"


def moniker(file_name, full_path):
    return escape(f"<MSDocMoniker><FileName>{file_name}</FileName><FullPath>{full_path}</FullPath></MSDocMoniker>")


# The link set's nodes as (attribute id, parent id, handler, name, child ids, handler data):
# a folder of every kind, a folder inside it, and a handler no kind knows.
LINK_NODES = [
    (1, 0, "LinkFolder", "Links", [2, 3, 4, 5, 6, 7, 8, 9, 10, 11], ""),
    (2, 1, "FileLink", "Plan", None,
     f'<FileLink xmlns="{LINK_NS}"><Moniker>{moniker("plan.dgn", "C:/p/plan.dgn")}</Moniker></FileLink>'),
    (3, 1, "ModelLink", "Sheet A", None,
     f'<ModelLink xmlns="{LINK_NS}"><Moniker>{moniker("a.dgn", "C:/p/a.dgn")}</Moniker>'
     '<ModelName>A1</ModelName><ModelType>Sheet</ModelType></ModelLink>'),
    (4, 1, "RegionLink", "North view", None,
     f'<RegionLink xmlns="{LINK_NS}"><Moniker>{moniker("a.dgn", "C:/p/a.dgn")}</Moniker><ModelName>Default'
     '</ModelName><RegionName>North</RegionName><RegionType>View</RegionType></RegionLink>'),
    (5, 1, "PDFRegion", "Spec pages", None,
     f'<PDFRegionLink xmlns="{LINK_NS}"><Moniker>{moniker("spec.pdf", "C:/p/spec.pdf")}</Moniker>'
     '<PDFRegionInfoArray><PDFRegionInfo><RegionName>Doors</RegionName><RegionType>Bookmark</RegionType>'
     '<PDFRegionSequenceNumber>2</PDFRegionSequenceNumber></PDFRegionInfo></PDFRegionInfoArray></PDFRegionLink>'),
    (6, 1, "ExcelSheet", "Costs", None,
     f'<RegionLink xmlns="{LINK_NS}"><Moniker>{moniker("costs.xls", "C:/p/costs.xls")}</Moniker>'
     '<ModelName>Sheet2</ModelName></RegionLink>'),
    (7, 1, "WordHeading", "Notes", None,
     f'<WordHeadingLink xmlns="{LINK_NS}"><Moniker>{moniker("notes.doc", "C:/p/notes.doc")}</Moniker>'
     '<WordHeadingInfoArray><WordHeadingInfo><WordHeadingStyle>1</WordHeadingStyle><RegionName>Scope</RegionName>'
     '<RegionType>Heading</RegionType><WordHeadingSequenceNumber>3</WordHeadingSequenceNumber></WordHeadingInfo>'
     '</WordHeadingInfoArray></WordHeadingLink>'),
    (8, 1, "WordRegion", "Clause", None,
     f'<RegionLink xmlns="{LINK_NS}"><Moniker>{moniker("notes.doc", "C:/p/notes.doc")}</Moniker>'
     '<RegionName>c4</RegionName><RegionType>Bookmark</RegionType></RegionLink>'),
    (9, 1, "URLLink", "Site", None, f'<URLLink xmlns="{LINK_NS}"><URL>http://example.org/?a=1&amp;b=2</URL></URLLink>'),
    (10, 1, "LinkFolder", "More", [12], ""),
    (11, 1, "Scanner", "Odd", None, '<Scan depth="2">kept</Scan>'),
    (12, 10, "FileLink", "Inner", None,
     f'<FileLink xmlns="{LINK_NS}"><Moniker>{moniker("in.dgn", "C:/p/in.dgn")}</Moniker></FileLink>'),
]


def link_node_xml(parent, handler, name, children, handler_data):
    node = f"<Name>{escape(name)}</Name><NodeType>{'Branch' if children is not None else 'Leaf'}</NodeType>"
    node += f"<Handler>{handler}</Handler><ParentAttrID>{parent}</ParentAttrID>"
    if children is not None:
        node += "<ChildList>" + "".join(f"<AttrID>{c}</AttrID>" for c in children) + "</ChildList>"
    else:
        node += "<ValidFlag>true</ValidFlag>"
    data = f"<HandlerData>{handler_data}</HandlerData>" if handler_data else "<HandlerData />"
    return f"<DgnLinkNode><NodeData>{node}</NodeData>{data}</DgnLinkNode>\r\n"


def link_node(node_id, parent, children, name):
    ids = [int(c) for c in children.split()]
    return v8.xml_envelope(link_node_xml(parent, "LinkFolder", name, ids, ""), 3)


def periphery_xattributes():
    return [
        v8.xattr_set(0x650, [(0x58750001, 0, v8.xml_envelope(ENVIRONMENT, 3), False),
                             (0x56EC0000, 1, struct.pack("<Q", 0x58740001), False)]),
        v8.xattr_set(0x660, [(0x57040000, 1, v8.xml_envelope(COLOR_BOOK, 3), False)]),
        v8.xattr_set(0x670, [(0x583B0001, 1, template_header(1, False, "Wall template", 0), False),
                             (0x56FF0001, 1, bin_xml("Ustn_ElementParams", TEMPLATE_ENTRIES), False)]),
        v8.xattr_set(0x680, [(0x56F50000, i, v8.xml_envelope(link_node_xml(*rest), 3), False)
                             for i, *rest in LINK_NODES]),
    ]


def hostile_records():
    recs = []
    recs.append(v8.element_record(66, 0x0000, 20, 0x700, body=struct.pack("<H", 0x583B)))
    recs.append(v8.element_record(66, 0x0000, 20, 0x710, body=struct.pack("<H", 0x5842) + bytes(6)))
    recs.append(v8.element_record(66, 0x0000, 20, 0x730, body=struct.pack("<H", 0x583B)))
    recs.append(v8.element_record(66, 0x0000, 20, 0x731, body=struct.pack("<H", 0x583B)))
    recs.append(v8.element_record(96, 0x6400, 4, 0x720, count=1, body=struct.pack("<hH", 1, 0),
                                  linkages=v8.string_linkage(1, "level-filter") + struct.pack("<HH", 0x1001, 22237)))
    recs.append(v8.element_record(95, 0x4000, 4, 0x721, body=struct.pack("<ii", 1, -1),
                                  linkages=v8.string_linkage(1, "cut")))
    return recs


def hostile_xattributes():
    head = bin_xml("Ustn_ElementParams", [(["A"], ("bool", True))])
    # The first table string claims 0x7FFF bytes.
    cut = head.index(b"\xfa")
    broken = head[:cut] + b"\xfa\xf2\xff\x7f" + head[cut + 3:]
    return [
        v8.xattr_set(0x700, [(0x583B0001, 1, template_header(1, True, "Loop", 0x700), False),
                             (0x56FF0001, 1, broken, False)]),
        v8.xattr_set(0x710, [(0x56F50000, 1, link_node(1, 0, "1 2", "Loop"), False),
                             (0x56F50000, 2, link_node(2, 1, "2 1", "Again"), False)]),
        # Two groups, each the other's parent.
        v8.xattr_set(0x730, [(0x583B0001, 1, template_header(1, True, "Ring A", 0x731), False)]),
        v8.xattr_set(0x731, [(0x583B0001, 1, template_header(2, True, "Ring B", 0x730), False)]),
    ]


def hostile_group():
    count = 100000
    roots = b"".join(struct.pack("<Qd", 0xC01 + (i % 3), 0.0) for i in range(count - 1))
    roots += struct.pack("<Qd", 0x800, 0.0)  # the group itself
    # Two linkages: 65535 roots and the rest, as a linkage holds no more.
    def dependency(n, part):
        return struct.pack("<HHHHHH", 0, 22224, 9998, 0, 1 << 10 | 0x200, n) + part
    first = dependency(65535, roots[:65535 * 16])
    second = dependency(count - 65535, roots[65535 * 16:])
    body = struct.pack("<IIIHH", 0, 0x01, 0, 0, 0) + bytes(148)
    comp = v8.element_record(111, 0x4000, 0, 0x801, linkages=big_linkage(first) + big_linkage(second))
    return [v8.element_record(110, 0x2000, 0, 0x800, count=1, body=body,
                              linkages=v8.string_linkage(43, "Everything")), comp]


def big_linkage(block):
    """A linkage too long for the word form, rewritten in the exponent form."""
    data = block[4:]
    size = len(data) + 4
    e = 1
    while (2 << e) * 255 < size:
        e += 1
    unit = 2 << e
    count = (size + unit - 1) // unit
    return struct.pack("<HH", count | 0x5000 | (e << 8), 22224) + data + bytes(count * unit - size)


def make(out, tmp):
    folder = f"{out}/periphery"
    os.makedirs(folder, exist_ok=True)
    for name, records, xattrs, control in (
            ("periphery", periphery_records(), periphery_xattributes(),
             [r for g in GROUPS for r in group_records(*g)]),
            ("hostile", hostile_records(), hostile_xattributes(), hostile_group())):
        root = f"{tmp}/{name}"
        v8.load_folder(root, graphic=lines())
        v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] + records
                                                       + v8.nonmodel_records()[1:]))
        v8.write(f"{root}/Dgn^NmA/$1", v8.xattr_chunk(xattrs))
        v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, control))
        v8.pack_folder(root, f"{folder}/{name}.dgn")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tmp = tempfile.mkdtemp()
    try:
        make(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
