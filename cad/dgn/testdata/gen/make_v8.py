#!/usr/bin/python3
"""Writes V8 container fixtures and corrupt copies into OUTDIR.

Independent of the C++ library: folders of chunk files are packed with `gsf createole`,
version 4 files are written through libgsf's own writer (gir1.2-gsf-1), and corrupt copies are
edited with the compound-file layout read here with struct.

usage: make_v8.py OUTDIR
       make_v8.py --bench-load MEGABYTES OUTDIR   (the load benchmark's design)
       make_v8.py --sample OUT.dgn                (the README's sample design: export_gen.py)
"""

import array
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import bspline_gen
import bspline_surface_designs
import solids_gen
import light_gen
import refs_gen
import dims_gen
import dims_angular_gen
import dims_dual_gen
import dims_ordinate_gen
import dims_proxy_gen
import dims_radial_gen
import linestyle_gen
import shcells_gen
import dwg_hatch_gen
import mesh_gen  # noqa: E402  (the mesh designs; it imports this module's record packers)
import material_designs  # noqa: E402  (the material design, its palette and assignment file)

ENDOFCHAIN = 0xFFFFFFFE
MAX_INFLATED = 64 * 1024 * 1024


def zip_chunk(header, body):
    return header + (zlib.compress(body) if body else b"")


def element_records(sizes):
    """Records whose first word is 0 and whose length is 4 + 2W (W at offset 8)."""
    out = b""
    for i, words in enumerate(sizes):
        rec = struct.pack("<III", 0, 0x100 + i, words)
        rec += bytes((i + k) & 0xFF for k in range(4 + 2 * words - len(rec)))
        out += rec
    return out


def element_chunk(number, sizes, stored_count=None):
    count = len(sizes) if stored_count is None else stored_count
    header = struct.pack("<IIII", count, 2, number, count)
    return zip_chunk(header, element_records(sizes))


# Element records, packed from their byte tables: the 36-byte header, the 72-byte display record
# of graphic elements, the element count of complex headers, the body and the linkage words.

def display_record(group=0, priority=0x80000000, props=0, style=0, weight=0, color=0, rng=(0, 0, 0, 0, 0, 0)):
    return struct.pack("<IIHHiiI6q", group, priority, props, 0, style, weight, color, *rng)


def element_record(type_, flags, level, handle, display=None, count=None, body=b"", linkages=b"",
                   attr_index=None, modified=1.6e12, word0=0):
    """A record of 4 + 2W bytes; the attribute index points at the linkage words unless given."""
    fixed_rest = (display or b"") + (struct.pack("<I", count) if count is not None else b"")
    before = 36 + len(fixed_rest) + len(body)
    assert before % 2 == 0 and len(linkages) % 2 == 0
    words = (before + len(linkages) - 4) // 2
    index = (before - 4) // 2 if attr_index is None else attr_index
    head = struct.pack("<IhHIIIQd", word0, type_, flags, words, index, level, handle, modified)
    return head + fixed_rest + body + linkages


def linkage_word(primary_id, size, extra_flags=0):
    """A user-data header word in the word form for a block of `size` bytes (size - 2 even)."""
    return struct.pack("<HH", ((size - 2) // 2) | 0x1000 | extra_flags, primary_id)


def string_linkage(string_id, text):
    units = text.encode("utf-16-le")
    size = (len(units) + 14 + 7) // 8 * 8
    block = linkage_word(22226, size) + struct.pack("<II", string_id, len(units) + 2) + b"\xff\xfd" + units
    return block + b"\0" * (size - len(block))


def thickness_linkage(value):
    return linkage_word(22228, 16) + struct.pack("<Id", 0, value)


def plain_linkage(data):
    """A linkage whose header word is no user-data header: 8 bytes, whatever it says."""
    assert len(data) == 6
    return struct.pack("<H", 0x0005) + data


def scaled_linkage(primary_id, count, exponent, fill):
    """Exponent form: 2^(exponent + 1) × count bytes."""
    size = (2 << exponent) * count
    return struct.pack("<HH", count | 0x5000 | (exponent << 8), primary_id) + bytes([fill]) * (size - 4)


def records_chunk(number, records):
    return zip_chunk(struct.pack("<IIII", len(records), 2, number, len(records)), b"".join(records))


LINE = 3
COMPLEX_STRING = 12
UNKNOWN = 120


def model_records():
    """The model's graphic elements: lines, a complex header with its components, an unknown
    type, linkages of every kind the library reads."""
    body2d = struct.pack("<4d", 0.0, 0.0, 100.0, 50.0)
    body3d = struct.pack("<6d", 0.0, 0.0, 0.0, 10.0, 20.0, 30.0)
    disp2d = display_record(group=3, props=0x0001, weight=2, color=5, rng=(0, 0, 0, 100, 50, 0))
    disp3d = display_record(props=0x0800, style=2, weight=31, color=0xFFFFFFFF, rng=(-10, -20, -30, 20, 40, 60))
    return [
        element_record(LINE, 0x1000, 64, 0x101, display=disp2d, body=body2d),
        element_record(LINE, 0x1000, 65, 0x102, display=disp3d, body=body3d,
                       linkages=thickness_linkage(0.5) + string_linkage(1, "abc")),
        element_record(COMPLEX_STRING, 0x3000, 64, 0x103, display=disp2d, count=2, body=struct.pack("<I", 0)),
        element_record(LINE, 0x5000, 64, 0x104, display=disp2d, body=body2d),
        element_record(LINE, 0x5000, 64, 0x105, display=disp2d, body=body2d, linkages=plain_linkage(b"\x01" * 6)),
        # Linkages out of id order and with the modified bit set: the writer sorts and clears.
        element_record(UNKNOWN, 0x0000, 0x1234, 0x106, body=bytes(range(10)),
                       linkages=string_linkage(1, "name") + plain_linkage(b"\x02" * 6) +
                       linkage_word(30000, 8, 0x2000) + b"\x07" * 4),
        element_record(LINE, 0x1000, 64, 0x107, display=disp2d, body=body2d,
                       linkages=scaled_linkage(4000, 75, 2, 0x42) + string_linkage(2, "x" * 150)),
    ]


def view_group_body(level=64, style=0x7FFFFFFF, symbology=0xFFFFFFFF, color=0xFFFFFFFF, word=0, fill=0):
    """A view group's 132-byte record; `fill` numbers the reserved fields."""
    return (struct.pack("<hhiiIIi", fill, fill + 1, level, style, symbology, color, word)
            + struct.pack("<6h", *range(fill, fill + 6)) + struct.pack("<12d", *(fill + i / 4 for i in range(12))))


VIEW_FIELDS = ("leading rotation fraction origin delta camera lens focal aux rect flags flags2 reserved_word"
               " reserved_half open number reserved_half2 model reserved").split()


def view_values(**given):
    """A view record's fields: the defaults of a new view, with `given` in their place."""
    v = dict(leading=0, rotation=(1, 0, 0, 0, 1, 0, 0, 0, 1), fraction=(0, 0, 1, 1), origin=(0, 0, 0),
             delta=(10000000.0, 10000000.0, 0), camera=(0, 0, 0), lens=0.0, focal=1.0, aux=100000.0,
             rect=(0, 0, 1024, 768), flags=0x0005B278, flags2=0x000C0000, reserved_word=0, reserved_half=0,
             open=0, number=0, reserved_half2=0, model=0, reserved=(0,) * 8)
    v.update(given)
    return v


def view_body(**given):
    """A view's 268-byte record."""
    v = view_values(**given)
    return (struct.pack("<i9d4d3d3d3d3d4h", v["leading"], *v["rotation"], *v["fraction"], *v["origin"], *v["delta"],
                        *v["camera"], v["lens"], v["focal"], v["aux"], *v["rect"])
            + struct.pack("<IIihhhhi8i", v["flags"], v["flags2"], v["reserved_word"], v["reserved_half"], v["open"],
                          v["number"], v["reserved_half2"], v["model"], *v["reserved"]))


def level_mask_body(bits, view_number=0, handle=0, lead=(0, 0)):
    """A level mask: the bit count and its words (bit n - 1 set: level n shows)."""
    words = [0] * ((len(bits) + 15) // 16)
    for n, shown in enumerate(bits):
        if shown:
            words[n // 16] |= 1 << (n % 16)
    return struct.pack("<hihQI", lead[0], lead[1], view_number, handle, len(bits)) + struct.pack(f"<{len(words)}H", *words)


def nonmodel_records():
    """Records outside any model: a level table header (its 28-byte block), a reference attachment (whose graphic flag brings
    no display record), a view group and its view, a shared cell definition and a tag set."""
    return [
        element_record(96, 0x2400, 1, 0x10, count=0, body=b"\0" * 28),
        element_record(100, 0x1000, 0, 0x11, body=b"\x64" * 20, linkages=string_linkage(1, "ref")),
        # The classes a load looks for: a view group with one view, a shared cell definition (no
        # components), an empty tag set.
        element_record(97, 0x2000, 0, 0x12, count=1, body=view_group_body(), linkages=string_linkage(1, "Views")),
        element_record(98, 0x4000, 0, 0x13, body=view_body()),
        element_record(34, 0x3000, 0, 0x14, display=display_record(props=0x0800), count=0,
                       body=shcells_gen.definition_body((1e20,) * 3, (-1e20,) * 3),
                       linkages=string_linkage(1, "cell")),
        element_record(39, 0x0000, 0, 0x15, body=shcells_gen.tag_set_body(sys.modules[__name__], []),
                       linkages=string_linkage(1, "tags")),
    ]


def damaged_records():
    """Records a class cannot keep whole: they read as proxies and write back unchanged."""
    disp = display_record()
    body = b"\x21" * 8
    return [
        # The last linkage claims 24 bytes, 20 remain.
        element_record(LINE, 0x1000, 64, 0x201, display=disp, body=body,
                       linkages=thickness_linkage(1.0) + string_linkage(1, "abc")[:20]),
        # The attribute index points into the display record.
        element_record(LINE, 0x1000, 64, 0x202, display=disp, body=body, linkages=string_linkage(1, "abc"),
                       attr_index=30),
        # Megabytes claimed in the exponent form.
        element_record(UNKNOWN, 0x0000, 0, 0x203, body=body, linkages=struct.pack("<HH", 0x5FFF, 0x1234) + b"\0" * 8),
    ]


def make_records(out, tmp):
    root = f"{tmp}/records"
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, nonmodel_records()))
    model = f"{root}/Dgn-Md/#000000"
    write(f"{model}/Dgn~Mh", zip_chunk(b"", b"model header" * 8))
    write(f"{model}/Dgn^G/$1", records_chunk(1, model_records()))
    write(f"{model}/Dgn^GA/$1", xattr_chunk([
        xattr_set(0x106, [(0x12345678, 0, b"proxy data", False), (0x57090000, 1, b"\x01\x02\x03\x04", False)]),
        xattr_set(0x101, [(7, 5, b"seven", True)]),
    ]))
    write(f"{model}/Dgn^C/$1", records_chunk(1, damaged_records()))
    pack_folder(root, f"{out}/records.dgn")
    # A thickness linkage with header bit 15 set: the writer rebuilds it without.
    flagged = bytearray(thickness_linkage(2.0))
    flagged[1] |= 0x80
    line = element_record(LINE, 0x1000, 64, 0x301, display=display_record(), body=b"\x21" * 32,
                          linkages=bytes(flagged))
    root = f"{tmp}/rebuilt"
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [line]))
    pack_folder(root, f"{out}/rebuilt.dgn")


CELL = 2
COMPLEX_SHAPE = 14


def component_line(handle, display=None, body=b"\0" * 4):
    return element_record(LINE, 0x5000 if display else 0x4000, 64, handle, display=display, body=body)


def complex_header(type_, handle, count, display=None, component=False, body=b"\0" * 4):
    flags = (0x3000 if display else 0x2000) | (0x4000 if component else 0)
    return element_record(type_, flags, 64, handle, display=display, count=count, body=body)


def complex_records():
    """Complex elements as a design nests them: a cell holding a cell of three lines and a line, a
    complex chain of two lines, a complex shape holding a line and a chain of two lines, then a
    line of its own. Each header's element count covers all its descendants."""
    disp = display_record(props=0x0800, rng=(0, 0, 0, 10, 10, 0))
    body = struct.pack("<6d", 0.0, 0.0, 0.0, 10.0, 10.0, 0.0)

    def line(handle):
        return component_line(handle, disp, body)

    def header(type_, handle, count, component=False):
        # A cell's body holds its whole 3D fields (the identity at the origin); the chains' their
        # 4 bytes.
        body = cell_body((0.0, 0.0, 0.0), True) if type_ == CELL else b"\0" * 4
        return complex_header(type_, handle, count, disp, component, body)

    return [
        header(CELL, 0x401, 5),
        header(CELL, 0x402, 3, component=True), line(0x403), line(0x404), line(0x405),
        line(0x406),
        header(COMPLEX_STRING, 0x407, 2), line(0x408), line(0x409),
        header(COMPLEX_SHAPE, 0x40A, 4),
        line(0x40B), header(COMPLEX_STRING, 0x40C, 2, component=True), line(0x40D), line(0x40E),
        element_record(LINE, 0x1000, 64, 0x40F, display=disp, body=body),
    ]


def hostile_complex_records():
    """Complex headers a crafted file may hold: one whose component repeats the header's own id,
    one that claims 2^31 components, and a chain nested 10,000 deep, each header claiming the rest."""
    records = [complex_header(COMPLEX_STRING, 0x501, 2), complex_header(COMPLEX_STRING, 0x501, 1),
               component_line(0x502)]
    records += [complex_header(COMPLEX_STRING, 0x510, 0x80000000), component_line(0x511)]
    records += [complex_header(COMPLEX_STRING, 0x1000 + i, 10000 - i) for i in range(10000)]
    records.append(component_line(0x3000))
    return records


def make_complex(out, tmp):
    """One model of graphic elements per file: the nested complex elements, the hostile headers."""
    for name, records in (("complex", complex_records()), ("hostile_complex", hostile_complex_records())):
        root = f"{tmp}/{name}"
        write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
        model = f"{root}/Dgn-Md/#000000"
        write(f"{model}/Dgn~Mh", zip_chunk(b"", b"model header" * 8))
        write(f"{model}/Dgn^G/$1", records_chunk(1, records))
        pack_folder(root, f"{out}/{name}.dgn")


# Linkages of every fixed layout, and XML X-attributes in both envelope formats: what
# `dgn-inspect linkages` decodes, as a table of (what the tool shows, record) for its test.

def user_linkage(primary_id, data, extra_flags=0):
    """A user-data linkage in the word form: the data zero-padded to a multiple of 8 bytes."""
    size = (4 + len(data) + 7) // 8 * 8
    return linkage_word(primary_id, size, extra_flags) + data + b"\0" * (size - 4 - len(data))


NOTE_WORDS = struct.pack("<5I", 0, 0x0020F1A8, 0x501EDA79, 0x001EEC30, 0)


def fixed_linkages():
    """(primary id, class name, the fields the tool prints, record) for each fixed layout."""
    return [
        (22228, "OdDgThicknessLinkage", "thickness=2.5", thickness_linkage(2.5)),
        (22062, "OdDgNoteLinkage", "note_kind=4", user_linkage(22062, struct.pack("<I", 4) + b"Note" + NOTE_WORDS)),
        (0, "OdDgDMRSLinkage", "flags=0x0000 table=5 row_key=0x561234 row_type=7",
         bytes([0x00, 0x00, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07])),
        (22229, "OdDgDoubleArrayLinkage", "number=7 values=1,2.5,-0.125",
         user_linkage(22229, struct.pack("<II3dI", 7, 3, 1.0, 2.5, -0.125, 0))),
        (22353, "OdDgByteArrayLinkage", "leading=3 second=9 bytes=0102030405",
         user_linkage(22353, struct.pack("<HHI", 3, 9, 5) + bytes([1, 2, 3, 4, 5]))),
        (22227, "OdDgBitMaskLinkage", "mask_kind=2 mask_number=1 mask=a1a2a3a4",
         user_linkage(22227, struct.pack("<III", 2, 1, 2) + bytes([0xA1, 0xA2, 0xA3, 0xA4]))),
        (22227, "OdDgTextWhiteSpaceLinkage", "codes=\\t\\n\\p\\t",
         user_linkage(22227, struct.pack("<III", 6, 8, 1) + bytes([0x18, 0]))),
        (22236, "OdDgBoundaryClipLinkage", "origin=10,20,30 points=0,0;5,0;5,5",
         user_linkage(22236, struct.pack("<9d3d2dII6d", 1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 1e300, 1e300, 0, 3,
                                         0, 0, 5, 0, 5, 5))),
        (32, "OdDgDBLinkage", "database_type=1 table=3 row_key=99", user_linkage(32, struct.pack("<HHII", 0x0F81, 3, 99, 0))),
        (3969, "OdDgDBLinkage", "database_type=0 table=4 row_key=100",
         user_linkage(3969, struct.pack("<HHII", 0x0F81, 4, 100, 0))),
    ]


def raw_linkages():
    """(primary id, class name, record) of linkages kept byte for byte: unknown ids, a note with the
    wrong signature, a byte array whose count runs short, a DB record without its marker."""
    return [
        (12345, "OdDgProxyLinkage", user_linkage(12345, bytes(range(1, 10)))),
        (22062, "OdDgProxyLinkage", user_linkage(22062, struct.pack("<I", 4) + b"note" + NOTE_WORDS)),
        (22353, "OdDgProxyLinkage", user_linkage(22353, struct.pack("<HHI", 3, 9, 10) + bytes(4))),
        (32, "OdDgProxyLinkage", user_linkage(32, struct.pack("<HHII", 0x0F82, 3, 99, 0))),
        (65, "OdDgProxyLinkage", user_linkage(65, struct.pack("<HHd", 8, 1, 0.5))),
    ]


def association_record(type_, element_id, ref_attach_id, head7=bytes(7), tail=bytes(16)):
    """One association root: the type byte, bytes 1 to 7, the first root's ids, bytes 24 on."""
    return bytes([type_]) + head7 + struct.pack("<QQ", element_id, ref_attach_id) + tail


def dependency_linkage(app_id, app_value, root_type, count, roots, more_flags=0x100):
    return user_linkage(22224, struct.pack("<HHHH", app_id, app_value, root_type << 10 | more_flags, count) + roots)


def hatch_line(angle, base, offset, dashes):
    return struct.pack("<5dH", angle, *base, *offset, len(dashes)) + struct.pack(f"<{len(dashes)}d", *dashes)


def typed_linkages():
    """(primary id, class name, the fields the tool prints, record) for the dependency, reference
    path, fill, gradient, pattern, seed point and line style modification linkages."""
    linear = association_record(1, 0x501, 0, bytes([0]) + struct.pack("<HHH", 3, 4, 5), struct.pack("<H", 6) + bytes(14))
    crossing = association_record(2, 0x502, 0x90, bytes([0, 7, 0]) + bytes(4), struct.pack("<QQ", 0x503, 0x91))
    unknown = association_record(9, 0x504, 0, bytes(range(1, 8)), bytes(range(16)))
    gradient_keys = struct.pack("<dII", 0.25, 0x0000FF, 0) + struct.pack("<dII", 0.75, 0x00FF00, 0)
    return [
        (22224, "OdDgDepLinkageElementId", "app_id=10007 app_value=0 root_type=0 copy_option=1 flags=0x0100 roots=",
         dependency_linkage(10007, 0, 0, 0, b"")),
        (22224, "OdDgDepLinkageElementId",
         "app_id=10011 app_value=1 root_type=0 copy_option=1 flags=0x0100 roots=0x1a2b;0x3c",
         dependency_linkage(10011, 1, 0, 2, struct.pack("<QQ", 0x1A2B, 0x3C))),
        (22224, "OdDgDepLinkageElementIdV", "app_id=1 app_value=2 root_type=1 copy_option=1 flags=0x0500 roots=0x41/2.5",
         dependency_linkage(1, 2, 1, 1, struct.pack("<Qd", 0x41, 2.5))),
        (22224, "OdDgDepLinkageAssocPoint",
         "app_id=3 app_value=4 root_type=2 copy_option=1 flags=0x0900 "
         "roots=assoc1:0x501@0x0;assoc2:0x502@0x90+0x503@0x91;assoc0:0x504@0x0",
         dependency_linkage(3, 4, 2, 3, linear + crossing + unknown)),
        (22224, "OdDgDepLinkageAssocPointI",
         "app_id=3 app_value=5 root_type=3 copy_option=1 flags=0x0d00 roots=assoc1:0x501@0x0/-2,7",
         dependency_linkage(3, 5, 3, 1, linear + struct.pack("<ii", -2, 7))),
        (22224, "OdDgDepLinkageFarElementId",
         "app_id=10000 app_value=6 root_type=4 copy_option=3 flags=0xd306 roots=0x77@0x88",
         dependency_linkage(10000, 6, 4, 1, struct.pack("<QQ", 0x77, 0x88), more_flags=0xC306)),
        (22224, "OdDgDepLinkageFarElementIdV",
         "app_id=1 app_value=7 root_type=5 copy_option=1 flags=0x1500 roots=0x77/-0.5@0x88",
         dependency_linkage(1, 7, 5, 1, struct.pack("<QdQ", 0x77, -0.5, 0x88))),
        (22224, "OdDgDepLinkagePath",
         "app_id=1 app_value=8 root_type=6 copy_option=1 flags=0x1900 roots=(0x10,0x11)/1.5;()/0",
         dependency_linkage(1, 8, 6, 2, struct.pack("<iidQQ", 2, 0, 1.5, 0x10, 0x11) + struct.pack("<iid", 0, 0, 0.0))),
        (22257, "OdDgReferenceAttachPathLinkage", "words=0,1 path=0x20,0x21",
         user_linkage(22257, struct.pack("<iiiQQ", 0, 1, 2, 0x20, 0x21))),
        (65, "OdDgFillColorLinkage", "fill_color=5", user_linkage(65, struct.pack("<HHII", 8, 0, 5, 0))),
        (65, "OdDgTransparencyLinkage", "transparency=0.25", user_linkage(65, struct.pack("<HHd", 9, 1, 0.25))),
        (65, "OdDgInternalMaterialLinkage", "material_id=0x4d material_kind=1",
         user_linkage(65, struct.pack("<HHQ", 13, 1, 0x4D))),
        # Keys at 0.25 and 0.75 come out as four, from 0 to 1.
        (65, "OdDgGradientFillLinkage",
         "gradient_mode=3 flags=0x2 parameter=0.5 fraction=1 "
         "keys=0:0x0000ff,0.25:0x0000ff,0.75:0x00ff00,1:0x00ff00",
         user_linkage(65, struct.pack("<HHdddHHI", 8, 1, 0.5, 1.0, 0.0, 2, 3, 2) + gradient_keys)),
        (65, "OdDgGradientFillLinkage",
         "gradient_mode=1 flags=0x0 parameter=0 fraction=1 keys=0:0x000000,1:0xffffff",
         user_linkage(65, struct.pack("<HHdddHHI", 8, 1, 0.0, 1.0, 0.0, 0, 1, 0))),
        (32040, "OdDgLinearPatternLinkage", "pattern_type=0 presence=0x00000083 distance1=2 angle1=0.5 line_style=3",
         user_linkage(32040, struct.pack("<Iddi", 0x83, 2.0, 0.5, 3))),
        (32040, "OdDgCrossPatternLinkage",
         "pattern_type=1 presence=0x0000020f distance1=1 angle1=0 distance2=1 angle2=1.5700000000000001 color=4",
         user_linkage(32040, struct.pack("<Iddddi", 0x20F, 1.0, 0.0, 1.0, 1.57, 4))),
        (32040, "OdDgSymbolPatternLinkage",
         "pattern_type=2 presence=0x0000003f distance1=1 angle1=0 distance2=1 angle2=2 scale=3",
         user_linkage(32040, struct.pack("<I5d", 0x3F, 1.0, 0.0, 1.0, 2.0, 3.0))),
        (32040, "OdDgDWGPatternLinkage",
         "pattern_type=3 presence=0x00004000 hatch_lines=0.5,1,2,3,4[0.25,-0.125];1,0,0,0,0[]",
         user_linkage(32040, struct.pack("<IH", 0x4000, 2) + hatch_line(0.5, (1, 2), (3, 4), [0.25, -0.125]) +
                      hatch_line(1.0, (0, 0), (0, 0), []))),
        (32040, "OdDgProxyPatternLinkage",
         "pattern_type=4 presence=0x00001800 rotation=1,0,0,0 point=5,6,7",
         user_linkage(32040, struct.pack("<I4d3d", 0x1800, 1, 0, 0, 0, 5, 6, 7))),
        (22234, "OdDgSeedPointsLinkage", "points=1,2,3;-4,0.5,6",
         user_linkage(22234, struct.pack("<i6d", 2, 1, 2, 3, -4, 0.5, 6))),
        (31225, "OdDgLineStyleModificationLinkage", "flags=0x00001801 selection_mode=0 factor0=2.5 indices=0,3",
         user_linkage(31225, struct.pack("<IdII", 0x1801, 2.5, 9, 1))),
        (31225, "OdDgLineStyleModificationLinkage", "flags=0x00001800 selection_mode=3 factor0=1 indices=",
         user_linkage(31225, struct.pack("<III", 0x1800, 4, 2))),
    ]


def xml_envelope(text, fmt):
    units = text.encode("utf-16-le")
    if fmt == 2:
        return struct.pack("<II", 2, len(units)) + units
    plain = units + b"\0\0"
    return struct.pack("<II", 3, len(plain)) + zlib.compress(plain)


XML_TEXTS = [
    (0x57080000, 1, 2, '<Material name="plain"/>'),
    (0x58750001, 2, 3, '<EnvironmentMap mode="sky">\u00e9t\u00e9</EnvironmentMap>'),
]


def linkage_records():
    """One line per fixed layout, one carrying the raw ones, one carrying the XML X-attributes."""
    disp = display_record(rng=(0, 0, 0, 100, 50, 0))
    body = struct.pack("<4d", 0.0, 0.0, 100.0, 50.0)
    out = []
    for i, (_, _, _, record) in enumerate(fixed_linkages()):
        out.append(element_record(LINE, 0x1000, 64, 0x400 + i, display=disp, body=body, linkages=record))
    out.append(element_record(LINE, 0x1000, 64, 0x480, display=disp, body=body,
                              linkages=b"".join(r for _, _, r in raw_linkages())))
    out.append(element_record(LINE, 0x1000, 64, 0x481, display=disp, body=body))
    for i, (_, _, _, record) in enumerate(typed_linkages()):
        out.append(element_record(LINE, 0x1000, 64, 0x500 + i, display=disp, body=body, linkages=record))
    return out


def make_linkages(out, tmp):
    root = f"{tmp}/linkages"
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    model = f"{root}/Dgn-Md/#000000"
    write(f"{model}/Dgn~Mh", zip_chunk(b"", b"model header" * 8))
    write(f"{model}/Dgn^G/$1", records_chunk(1, linkage_records()))
    xml = [(handler, xid, xml_envelope(text, fmt), False) for handler, xid, fmt, text in XML_TEXTS]
    write(f"{model}/Dgn^GA/$1", xattr_chunk([xattr_set(0x481, xml + [(0x12345678, 7, b"proxy bytes", False)])]))
    pack_folder(root, f"{out}/linkages.dgn")


def xattr_set(handle, records, header0=0xA11B, header2=0xAA, header3=0, extra=0):
    body = struct.pack("<I", len(records))
    for handler, xid, data, flag in records:
        body += struct.pack("<IIII", handler, xid, len(data) | (0x80000000 if flag else 0), 0) + data
    body += b"\0" * extra
    return struct.pack("<IIIIQ", header0, len(body), header2, header3, handle) + body


def xattr_chunk(sets):
    data = b"".join(s + struct.pack("<I", 1) for s in sets)
    return zip_chunk(struct.pack("<IIII", len(sets), 2, 0, len(sets)), data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def pack_folder(folder, target):
    names = sorted(os.listdir(folder))
    subprocess.run(["gsf", "createole", os.path.abspath(target)] + names, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def design_folder(root, bomb=True):
    """A V8 design file laid out as folders: the header, non-model and model elements."""
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    write(f"{root}/Dgn~S", b"\x01\x02\x03")
    write(f"{root}/Dgn~Mf", b"")
    write(f"{root}/Dgn^Nm/$1", element_chunk(1, [10, 20, 6]))
    write(f"{root}/Dgn^NmA/$1", xattr_chunk([xattr_set(0x2A, [(7, 0, b"abc", False), (9, 3, b"hello", True)])]))
    write(f"{root}/Dgn^Ix/Dgn~Mix", zip_chunk(b"", b"model index" * 4))
    model = f"{root}/Dgn-Md/#000000"
    write(f"{model}/Dgn~Mh", zip_chunk(b"", b"model header" * 8))
    write(f"{model}/Dgn^G/$1", element_chunk(1, [12] * 5))
    # Stored count 3, two records, the second ending exactly at the end of the data.
    write(f"{model}/Dgn^G/$2", element_chunk(2, [8, 8], stored_count=3))
    write(f"{model}/Dgn^G/$3", struct.pack("<IIII", 0, 2, 3, 0))
    if bomb:
        write(f"{model}/Dgn^G/$4", zip_chunk(struct.pack("<IIII", 1, 2, 4, 1), b"\0" * (MAX_INFLATED + 4096)))
    write(f"{model}/Dgn^G/$5", struct.pack("<IIII", 1, 2, 5, 1) + zlib.compress(element_records([30]))[:-6])
    write(f"{model}/Dgn^GA/$1", xattr_chunk([xattr_set(0x100, []), xattr_set(0x101, [(7, 1, b"\x05" * 5, True)], extra=12)]))
    write(f"{model}/Dgn^C/$1", element_chunk(1, [4]))
    write(f"{model}/Dgn^CA/$1", xattr_chunk([]))
    write(f"{model}/dgn^g/$1", element_chunk(1, [4]))
    write(f"{root}/Dgn-Md/#00000a/Dgn~Mh", b"")


def make_design(out, tmp):
    root = f"{tmp}/design"
    design_folder(root)
    pack_folder(root, f"{out}/design.dgn")


def make_variants(out, tmp):
    """Design files with one damaged chunk each."""
    variants = {
        # The file header does not inflate: the whole file is refused.
        "bad_header.dgn": ("Dgn~H", bytes(range(20)) + b"not zlib"),
        # A model header or model index that does not inflate counts as absent.
        "bad_model_header.dgn": ("Dgn-Md/#000000/Dgn~Mh", zlib.compress(b"model header" * 8)[:-3]),
        "bad_model_index.dgn": ("Dgn^Ix/Dgn~Mix", b"\x78\x9c\xff\xff"),
        # An X-attribute set whose window runs past its chunk ends the load.
        "bad_xattr.dgn": ("Dgn^NmA/$1", zip_chunk(struct.pack("<IIII", 1, 2, 0, 1),
                                                  struct.pack("<IIIIQI", 0xA11B, 400, 0xAA, 0, 1, 0))),
        # A record count no window can hold ends the load before anything is allocated.
        "bad_xattr_count.dgn": ("Dgn-Md/#000000/Dgn^GA/$1", zip_chunk(struct.pack("<IIII", 1, 2, 0, 1),
                                struct.pack("<IIIIQI", 0xA11B, 4, 0xAA, 0, 1, 0x7FFFFFFF) + b"\0" * 4)),
        # Sound here; make_corrupt points their chains outside the file.
        "lost_element_chunk.dgn": ("Dgn-Md/#000000/Dgn^G/$8", element_chunk(8, [4])),
        "lost_xattr_chunk.dgn": ("Dgn-Md/#000000/Dgn^GA/$7", xattr_chunk([])),
    }
    for name, (chunk, data) in variants.items():
        root = f"{tmp}/{name}"
        design_folder(root, bomb=False)
        write(f"{root}/{chunk}", data)
        pack_folder(root, f"{out}/{name}")


def make_sizes(out, tmp):
    root = f"{tmp}/sizes"
    for n in (0, 1, 63, 64, 65, 4095, 4096, 4097, 70000):
        write(f"{root}/s{n}", bytes((i * 7 + n) & 0xFF for i in range(n)))
    write(f"{root}/Case", b"upper")
    write(f"{root}/case", b"lower case")
    write(f"{root}/a/b/c/deep", b"deep stream")
    write(f"{root}/a/b/empty-sibling", b"")
    write(f"{root}/\u00e9t\u00e9", b"accented")
    pack_folder(root, f"{out}/sizes.cfb")


def make_big(out, tmp):
    root = f"{tmp}/big"
    block = bytes(range(256)) * 4096
    write(f"{root}/big", block * 7 + b"tail")  # 7 MiB + 4 bytes: more than 109 FAT sectors
    write(f"{root}/small", b"x" * 100)
    pack_folder(root, f"{out}/big_v3.cfb")


def make_v4(out):
    import gi
    gi.require_version("Gsf", "1")
    from gi.repository import Gsf
    sink = Gsf.OutputStdio.new(f"{out}/v4.cfb")
    ole = Gsf.OutfileMSOle.new_full(sink, 4096, 64)


    tmp = tempfile.mkdtemp()
    try:
        design_folder(f"{tmp}/d", bomb=False)
        _add_tree(ole, f"{tmp}/d")
        for n in (4095, 4096, 9000):
            c = ole.new_child(f"s{n}", False)
            c.write(bytes((i * 3) & 0xFF for i in range(n)))
            c.close()
    finally:
        shutil.rmtree(tmp)
    ole.close()



def _add_tree(parent, folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            child = parent.new_child(name, True)
            _add_tree(child, path)
            child.close()
        else:
            child = parent.new_child(name, False)
            with open(path, "rb") as f:
                child.write(f.read())
            child.close()


# Corrupt copies. The layout is read here just far enough to edit it.

class Cfb:
    def __init__(self, data):
        self.data = bytearray(data)
        self.ss = 1 << struct.unpack_from("<H", data, 30)[0]
        self.fat_count, self.first_dir = struct.unpack_from("<II", data, 44)
        self.first_difat, self.difat_count = struct.unpack_from("<II", data, 68)
        self.fat_sectors = list(struct.unpack_from("<109I", data, 76))[: self.fat_count]
        nxt = self.first_difat
        self.difat_sectors = []
        while len(self.fat_sectors) < self.fat_count:
            self.difat_sectors.append(nxt)
            vals = struct.unpack_from(f"<{self.ss // 4}I", data, self.offset(nxt))
            self.fat_sectors += list(vals[:-1])[: self.fat_count - len(self.fat_sectors)]
            nxt = vals[-1]

    def offset(self, sector):
        return (sector + 1) * self.ss

    def fat_pos(self, index):
        per = self.ss // 4
        return self.offset(self.fat_sectors[index // per]) + 4 * (index % per)

    def fat(self, index):
        return struct.unpack_from("<I", self.data, self.fat_pos(index))[0]

    def set_fat(self, index, value):
        struct.pack_into("<I", self.data, self.fat_pos(index), value)

    def dir_entry_pos(self, index):
        per = self.ss // 128
        s = self.first_dir
        for _ in range(index // per):
            s = self.fat(s)
        return self.offset(s) + 128 * (index % per)

    def find_entry(self, name):
        i = 0
        while True:
            pos = self.dir_entry_pos(i)
            n = self.data[pos:pos + 64].decode("utf-16-le").split("\0")[0]
            if n == name:
                return i, pos
            i += 1


def make_corrupt(out):
    with open(f"{out}/sizes.cfb", "rb") as f:
        good = f.read()
    with open(f"{out}/big_v3.cfb", "rb") as f:
        big = f.read()

    write(f"{out}/bad_signature.cfb", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe2" + good[8:])
    bom = bytearray(good)
    struct.pack_into("<H", bom, 28, 0xFEFF)
    write(f"{out}/bad_byte_order.cfb", bytes(bom))
    write(f"{out}/short.cfb", good[:60])

    # Header fields the reader requires as published: sector shift per version, mini sector shift,
    # mini stream cut-off.
    for name, offset, value in [("bad_sector_shift.cfb", 30, 12), ("bad_mini_shift.cfb", 32, 7),
                                ("bad_cutoff.cfb", 56, 8192)]:
        edited = bytearray(good)
        struct.pack_into("<H" if offset < 56 else "<I", edited, offset, value)
        write(f"{out}/{name}", bytes(edited))

    c = Cfb(big)
    assert c.difat_sectors, "the big file needs DIFAT sectors"
    last = c.offset(c.difat_sectors[-1]) + c.ss - 4
    struct.pack_into("<I", c.data, last, c.difat_sectors[-1])
    struct.pack_into("<II", c.data, 44, c.fat_count + c.ss // 4 - 1, c.first_dir)
    struct.pack_into("<I", c.data, 72, c.difat_count + 1)
    write(f"{out}/difat_cycle.cfb", bytes(c.data))

    c = Cfb(good)
    c.set_fat(c.first_dir, c.first_dir) if c.fat(c.first_dir) == ENDOFCHAIN else c.set_fat(c.fat(c.first_dir), c.first_dir)
    write(f"{out}/fat_cycle.cfb", bytes(c.data))

    c = Cfb(good)
    i, pos = c.find_entry("s4096")
    struct.pack_into("<i", c.data, pos + 68, 0)  # left sibling: the root entry
    write(f"{out}/directory_cycle.cfb", bytes(c.data))

    c = Cfb(good)
    i, pos = c.find_entry("s70000")
    start = struct.unpack_from("<I", c.data, pos + 116)[0]
    c.set_fat(start, ENDOFCHAIN)
    write(f"{out}/early_chain_end.cfb", bytes(c.data))

    # A chunk whose chain starts outside the tables: skipped in an element block, the end of the
    # load in an X-attribute block.
    for name, chunk in [("lost_element_chunk.dgn", "$8"), ("lost_xattr_chunk.dgn", "$7")]:
        with open(f"{out}/{name}", "rb") as f:
            c = Cfb(f.read())
        i, pos = c.find_entry(chunk)
        struct.pack_into("<I", c.data, pos + 116, 0x00FFFFF0)
        write(f"{out}/{name}", bytes(c.data))

    c = Cfb(good)
    i, pos = c.find_entry("s65")
    struct.pack_into("<I", c.data, pos + 124, 1)  # a version 3 size reads its low half only
    write(f"{out}/v3_size_high.cfb", bytes(c.data))

    c = Cfb(good)
    i, pos = c.find_entry("s4096")
    struct.pack_into("<I", c.data, pos + 76, 0x80000000)  # child link below -1
    write(f"{out}/invalid_child.cfb", bytes(c.data))


# ---- models: real model headers and the model index ----

# Units as (name, base, system, numerator, denominator): numerator / denominator units a metre.
UNITS = {
    "m": ("m", 1, 2, 1.0, 1.0), "mm": ("mm", 1, 2, 1000.0, 1.0), "um": ("um", 1, 2, 1e6, 1.0),
    "ft": ("ft", 1, 1, 10000.0, 3048.0), "in": ("in", 1, 1, 10000.0, 254.0),
}
# Standard paper sizes the fixtures use: name, width, height in metres.
PAPERS = {21: ("ISO A4", 0.297, 0.21), 9: ("ANSI E)", 1.1176, 0.8636), 19: ("ISO A1", 0.841, 0.594)}

# The models of models.dgn: number, name, description, type (1 sheet), 3D, master, sub, storage,
# UORs per storage unit, and for sheets (paper index, origin x, y, annotation scale).
MODELS = [
    (0, "Design", "Main design model", 0, True, "m", "mm", "m", 10000.0, None),
    (0x1a, "Sheet A4", "Plot sheet", 1, False, "mm", "um", "m", 1000.0, (21, 10.0, 20.0, 2.0)),
    (2, "Site", "", 0, False, "ft", "in", "ft", 12000.0, None),
    (3, "ANSI sheet", "Large paper", 1, False, "in", "in", "in", 254.0, (9, 0.0, 0.0, 1.0)),
]


def unit_flags(unit):
    _, base, system, _, _ = UNITS[unit]
    return base | system << 3


def user_linkage_block(primary_id, data):
    """A user-data linkage: header word with the size in words, then data padded to 8 bytes."""
    size = (4 + len(data) + 7) & ~7
    return linkage_word(primary_id, size) + data.ljust(size - 4, b"\0")


def sheet_linkages(paper, ox, oy, scale):
    name, width, height = PAPERS[paper]
    unit = struct.pack("<II", unit_flags("mm"), 0) + struct.pack("<dd", 1000.0, 1.0) + "mm".encode("utf-16-le") + b"\0" * 4
    record = (struct.pack("<II", 0x00010001, 0) + struct.pack("<5d", ox, oy, 0.0, width, height) +
              struct.pack("<iI", -256, 0) + unit + b"\0" * 184 + struct.pack("<5d", 0, 0, 0, 0, 1.0))
    out = user_linkage_block(22253, record)
    if scale != 1.0:
        out += user_linkage_block(22254, struct.pack("<5d", 0.0, 1.0, 1.0, scale, 0.0))
    return out + string_linkage(53, name)


def model_header(number, name, description, type_, is3d, master, sub, storage, uors, sheet, handle=None):
    """The model header stream: format word, raw settings, the 500-byte record, linkages; the
    element handle is 0x400 + number unless given."""
    links = string_linkage(1, name)
    if description:
        links += string_linkage(2, description)
    links += string_linkage(19, UNITS[master][0]) + string_linkage(20, UNITS[sub][0])
    if sheet:
        links += sheet_linkages(*sheet)
    m, s, st = UNITS[master], UNITS[sub], UNITS[storage]
    rec = bytearray(500)
    struct.pack_into("<ihhiiiqd", rec, 0, 0, 66, 0, (len(links) + 500) // 2 - 2, 248, 32,
                     0x400 + number if handle is None else handle, 1.6e12)
    struct.pack_into("<hhh", rec, 36, 4, type_, 1)
    struct.pack_into("<4i", rec, 52, 0, 0, 0, 10)
    struct.pack_into("<iiii", rec, 68, unit_flags(storage), 1 if is3d else 0, unit_flags(master), unit_flags(sub))
    struct.pack_into("<4d", rec, 84, m[3], m[4], s[3], s[4])
    struct.pack_into("<d", rec, 140, 1.6e12)
    struct.pack_into("<3q3q", rec, 148, 2**63 - 1, 2**63 - 1, 2**63 - 1, -2**63, -2**63, -2**63)
    struct.pack_into("<4d", rec, 228, uors, st[3], st[4], 1.0)
    struct.pack_into("<3d", rec, 364, 1000.0, 1000.0, 1.0)
    return struct.pack("<i", 1) + b"\0" * 4092 + bytes(rec) + links


def model_index(models, stamp=1.6e12):
    out = struct.pack("<IIII", 0xAA00BA11, 4, len(models), 0)
    for number, name, description, type_, is3d, *_ in models:
        n, d = name.encode("utf-16-le"), description.encode("utf-16-le")
        out += struct.pack("<HHIdHHHHHHI", type_, 1 if is3d else 0, number, stamp, 32 + len(n) + len(d),
                           len(n), len(d), 0, 0, 0, 0) + n + d
    return out


def make_models(out, tmp):
    """models.dgn: design and sheet models with real headers and their index."""
    root = f"{tmp}/models"
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    write(f"{root}/Dgn^Ix/Dgn~Mix", zip_chunk(b"", model_index(MODELS)))
    for m in MODELS:
        write(f"{root}/Dgn-Md/#{m[0]:06x}/Dgn~Mh", zip_chunk(b"", model_header(*m)))
    pack_folder(root, f"{out}/models.dgn")


# The models of model_handles.dgn with the handles their headers name: none (0), the first handle
# a database hands out (its model table's) and one handle named twice.
HANDLE_MODELS = [
    ((1, "No handle", "", 0, True, "m", "mm", "m", 10000.0, None), 0),
    ((2, "Table's handle", "", 0, True, "m", "mm", "m", 10000.0, None), 1),
    ((3, "First", "", 0, True, "m", "mm", "m", 10000.0, None), 0x77),
    ((4, "Second", "", 0, True, "m", "mm", "m", 10000.0, None), 0x77),
]


def make_model_handles(out, tmp):
    """model_handles.dgn: model headers whose handles are missing, taken or named twice."""
    root = f"{tmp}/model_handles"
    write(f"{root}/Dgn~H", zip_chunk(bytes(range(20)), b"design file header" * 10))
    write(f"{root}/Dgn^Ix/Dgn~Mix", zip_chunk(b"", model_index([m for m, _ in HANDLE_MODELS])))
    for m, handle in HANDLE_MODELS:
        write(f"{root}/Dgn-Md/#{m[0]:06x}/Dgn~Mh", zip_chunk(b"", model_header(*m, handle=handle)))
    pack_folder(root, f"{out}/model_handles.dgn")


# A design that loads end to end: the file header record, the raw streams, summary information
# with a thumbnail, one model with graphic and control elements, and non-model elements.

UNIX_TO_FILETIME = 11644473600 * 10**7


def filetime(seconds):
    return seconds * 10**7 + UNIX_TO_FILETIME


def dib(width=4, height=2):
    """A 24-bit device-independent bitmap: its info header and rows of (x, y, x ^ y) pixels."""
    rows = b""
    for y in range(height):
        row = b"".join(bytes(((x * 40) & 0xFF, (y * 90) & 0xFF, (x ^ y) * 30 & 0xFF)) for x in range(width))
        rows += row + b"\0" * (-len(row) % 4)
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows


def property_set(props, fmtid=bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")):
    """A property set stream of one section; props are (id, vt, value) with strings as str,
    file times and integers as int and clipboard data as bytes (its format words included)."""
    values = []
    for pid, vt, value in props:
        if vt == 30:
            data = value.encode("cp1252") + b"\0"
            body = struct.pack("<I", len(data)) + data
        elif vt == 31:
            data = value.encode("utf-16-le") + b"\0\0"
            body = struct.pack("<I", len(data) // 2) + data
        elif vt == 64:
            body = struct.pack("<Q", value)
        elif vt == 2:
            body = struct.pack("<HH", value & 0xFFFF, 0)
        elif vt == 3:
            body = struct.pack("<i", value)
        elif vt == 71:
            body = struct.pack("<I", len(value)) + value
        else:
            raise ValueError(vt)
        body = struct.pack("<HH", vt, 0) + body
        values.append((pid, body + b"\0" * (-len(body) % 4)))
    table_size = 8 + 8 * len(values)
    table, blob, at = b"", b"", table_size
    for pid, body in values:
        table += struct.pack("<II", pid, at)
        blob += body
        at += len(body)
    section = struct.pack("<II", table_size + len(blob), len(values)) + table + blob
    return struct.pack("<HHI16sI", 0xFFFE, 0, 0x00020006, b"\0" * 16, 1) + fmtid + struct.pack("<I", 48) + section


LOAD_SUMMARY = {"title": "Load test", "author": "J\u00f6rg Tester", "created": 1600000000, "saved": 1700000000}


def summary_stream(thumbnail_format=8, title=LOAD_SUMMARY["title"]):
    s = LOAD_SUMMARY
    return property_set([(1, 2, 1252), (2, 30, title), (4, 31, s["author"]),
                         (12, 64, filetime(s["created"])), (13, 64, filetime(s["saved"])),
                         (17, 71, struct.pack("<iI", -1, thumbnail_format) + dib())])


def header_record(size=1596, seed=5000, last_model=0, default_model=0, next_text_node=7, save_time=1.7e12):
    """The "Dgn~H" content: the named fields at their offsets, every other byte a pattern."""
    rec = bytearray((i * 13 + 5) & 0xFF for i in range(max(size, 824)))
    struct.pack_into("<iIQdII", rec, 308, last_model, default_model, seed, save_time, 0, next_text_node)
    return bytes(rec[:size])


def header_chunk(content):
    return zip_chunk(content[:20], content[20:])


def control_records():
    """The model's control elements: an unknown type and a complex proxy holding one record."""
    return [
        element_record(UNKNOWN, 0x0000, 0, 0x601, body=bytes(8)),
        element_record(UNKNOWN + 1, 0x2000, 0, 0x602, count=1, body=bytes(4)),
        element_record(UNKNOWN, 0x4000, 0, 0x603, body=bytes(6)),
    ]


def design_file_header_record(fields=()):
    """The design-file header element (type 9): its body of 10,312 bytes, each from 0x41 to 0x7E
    so that every 8 bytes read as an ordinary real wherever they stand; `fields` (offset, bytes)
    are written over it."""
    body = bytearray(0x41 + (i * 37 + i // 7) % 0x3E for i in range(10312))
    for offset, data in fields:
        body[offset:offset + len(data)] = data
    return element_record(9, 0x0400, 8, 0x20, body=bytes(body))


def promoted_records():
    """Records whose linkages, names or X-attributes call for a more specific class: a 3D cell
    named "SPOTLT" (a spot light), a 2D cell with bit 0 of its second body word set (an annotation
    cell), a 3D cell with an OLE linkage (an OLE frame, though named as a light), application data
    with signature 0x583B and a template header X-attribute (an element template), and one with
    signature 0x5842 but no X-attribute (stays application data)."""
    disp3d = display_record(props=0x0800)
    return [
        element_record(CELL, 0x3000, 64, 0x801, display=disp3d, count=0, body=cell_body((0.0, 0.0, 0.0), True),
                       linkages=string_linkage(1, "SPOTLT")),
        element_record(CELL, 0x3000, 64, 0x802, display=display_record(), count=0,
                       body=cell_body((0.0, 0.0), False, class_map=0, flags=1)),
        element_record(CELL, 0x3000, 64, 0x803, display=disp3d, count=0, body=cell_body((0.0, 0.0, 0.0), True),
                       linkages=user_linkage(0xB01E, b"\0" * 4) + string_linkage(1, "PNTLT")),
        element_record(66, 0x0000, 20, 0x804, body=struct.pack("<H", 0x583B) + b"\0" * 6),
        element_record(66, 0x0000, 20, 0x805, body=struct.pack("<H", 0x5842) + b"\0" * 6),
    ]


# The X-attributes the promoted records carry, by handle.
PROMOTED_XATTRIBUTES = [xattr_set(0x804, [(0x583B0001, 1, b"tmpl", False)])]
# The class each promoted record loads as, by handle.
PROMOTED_CLASSES = {0x801: "OdDgLightSpot", 0x802: "OdDgAnnotationCellHeader2d", 0x803: "OdDgOle2Frame3d",
                    0x804: "OdDgElementTemplate", 0x805: "OdDgApplicationData"}


def load_folder(root, header=None, summary=None, graphic=None, extra_chunks=0, model=None):
    write(f"{root}/Dgn~H", header_chunk(header if header is not None else header_record()))
    write(f"{root}/Dgn~S", b"\x5a" * 208)
    write(f"{root}/Dgn~Mf", zip_chunk(b"", bytes([16, 1]) + b"\x33" * 274))
    write(f"{root}/\x05SummaryInformation", summary if summary is not None else summary_stream())
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record()] + nonmodel_records()))
    model = model or (0, "Design", "Loaded model", 0, True, "m", "mm", "m", 10000.0, None)
    write(f"{root}/Dgn^Ix/Dgn~Mix", zip_chunk(b"", model_index([model])))
    md = f"{root}/Dgn-Md/#000000"
    write(f"{md}/Dgn~Mh", zip_chunk(b"", model_header(*model)))
    write(f"{md}/Dgn^G/$1", records_chunk(1, graphic if graphic is not None
                                          else model_records() + complex_records() + promoted_records()))
    if graphic is None:
        write(f"{md}/Dgn^GA/$1", xattr_chunk(PROMOTED_XATTRIBUTES))
    # Damaged records read as proxies, lines among them.
    write(f"{md}/Dgn^C/$1", records_chunk(1, control_records() + damaged_records()))
    # Each inflates to just under the per-chunk cap: only a budget for the whole load stops them.
    bomb = zlib.compress(b"\0" * (MAX_INFLATED - 4096), 9) if extra_chunks else b""
    for i in range(extra_chunks):
        write(f"{md}/Dgn^G/${i + 2}", struct.pack("<IIII", 1, 2, i + 2, 1) + bomb)


# levels.dgn: a level table with its levels and a colour table, as dgn-inspect levels lists them.
# (entry id, number, name, colour index, line style, weight, priority in thousandths, flags,
#  description, true colour text or None)
LEVELS = [
    (64, 0, "Default", 0, 0, 0, 0, 0x0260, "", None),
    (1, 1, "Walls", 3, 2, 4, 12000, 0x0260, "outer walls", None),
    (2, 7, "Hidden", 200, 0, 1, -3000, 0x0240, "", None),           # off
    (65, 65, "Frozen", 256 + 254, 0, 0, 0, 0x4220, "", None),       # frozen, not plotted
    (66, 9, "Tinted", 12, 0, 0, 0, 0x0260, "", "10 20 300)"),
]
COLOR_TABLE_NAME = "Plot colours"
COLOR_BACKGROUND = (1, 2, 3)


def color_table_entry(i):
    return (i, (i * 3) & 0xFF, 255 - i)


def level_block(entry, number, color, style, weight, priority, flags):
    return struct.pack("<iihHiiiiiiiiiiiiiq", entry, -1, 2, flags, -1, 0, 0, 0, 0, style, weight, color, 0, 0,
                       priority, 0, number, 0)


def level_records(first_handle, levels=None):
    levels = LEVELS if levels is None else levels
    table = element_record(96, 0x2400, 1, first_handle, count=len(levels),
                           body=struct.pack("<hhQdd", 0, 0, 0, 0.0, 0.0))
    records = [table]
    for i, (entry, number, name, color, style, weight, priority, flags, description, true_color) in enumerate(levels):
        links = string_linkage(1, name)
        if description:
            links += string_linkage(2, description)
        if true_color:
            links += string_linkage(67, true_color)
        records.append(element_record(95, 0x4000, 1, first_handle + 1 + i,
                                      body=level_block(entry, number, color, style, weight, priority, flags),
                                      linkages=links))
    return records


def color_table_record(handle, background=COLOR_BACKGROUND, entry=color_table_entry):
    name = COLOR_TABLE_NAME.encode("ascii")
    body = struct.pack("<h", 0) + bytes(background)
    body += b"".join(bytes(entry(i)) for i in range(255))
    body += struct.pack("<h", len(name)) + name.ljust(64, b"\0")
    return element_record(5, 0, 1, handle, body=body)


def make_levels(out, tmp):
    root = f"{tmp}/levels"
    load_folder(root)
    # The loadable design's non-model records with the level table replaced by the one above.
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record()] + level_records(0x300)
                                             + [color_table_record(0x3F0)] + nonmodel_records()[1:]))
    pack_folder(root, f"{out}/levels.dgn")


# attributes.dgn: the levels of levels.dgn with 2D lines on them, as dgn-inspect attributes lists
# what each line's attribute step sets. Per line: handle, level entry id, colour, weight, style,
# fill colour or None, transparency or None, properties word.
BY_LEVEL = (0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF)
ATTRIBUTE_LINES = [
    (0x901, 1, *BY_LEVEL, None, None, 0),              # all from "Walls"
    (0x902, 1, 17, 9, 1, None, None, 0),               # its own
    (0x903, 2, 300, 0xFFFFFFFF, 0, None, None, 0),     # an extended colour the design lacks
    (0x904, 66, *BY_LEVEL, 6, 0.25, 0),                # filled and a quarter clear
    (0x905, 1, *BY_LEVEL, None, None, 0x0080),         # invisible
    (0x906, 4321, *BY_LEVEL, None, None, 0),           # a level entry id no level has
    (0x907, 1, 0xFFFFFFFE, 0xFFFFFFFE, 0x7FFFFFFE, None, None, 0),  # by cell, outside any cell
]


def attribute_lines():
    body = struct.pack("<4d", 0.0, 0.0, 100.0, 50.0)
    records = []
    for handle, level, color, weight, style, fill, transparency, props in ATTRIBUTE_LINES:
        links = b""
        if fill is not None:
            links += user_linkage(65, struct.pack("<HHII", 8, 0, fill, 0))
        if transparency is not None:
            links += user_linkage(65, struct.pack("<HHd", 9, 1, transparency))
        signed = (lambda v: v - (1 << 32) if v >= 1 << 31 else v)
        disp = display_record(props=props, style=signed(style), weight=signed(weight), color=color,
                              rng=(0, 0, 0, 100, 50, 0))
        records.append(element_record(LINE, 0x1000, level, handle, display=disp, body=body, linkages=links))
    return records


def make_attributes(out, tmp):
    root = f"{tmp}/attributes"
    load_folder(root, graphic=attribute_lines())
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record()] + level_records(0x300)
                                             + [color_table_record(0x3F0)] + nonmodel_records()[1:]))
    pack_folder(root, f"{out}/attributes.dgn")


# views.dgn: a view group of eight views, each holding a level mask, and a saved view, as
# dgn-inspect views lists them. Per view: the fields given to view_values and the levels its mask
# hides (of 64).
VIEW_GROUP_NAME = "Plan views"
VIEWS = [
    (dict(number=i, model=0, flags=0x0005B278 | (0x80 if i < 2 else 0) | (0x400000 if i == 3 else 0),
          open=1 if i < 2 else 0, rect=(10 * i, 20, 10 * i + 500, 400), origin=(i, 2.0 * i, -1.0),
          delta=(100.0 + i, 50.0, 30.0), camera=(i, 2.0 * i, 100.0) if i == 3 else (0, 0, 0),
          focal=2.5 if i == 3 else 1.0, lens=0.75 if i == 3 else 0.0, reserved=tuple(range(i, i + 8))),
     [i + 1, 40] if i % 2 else [i + 1])
    for i in range(8)
]
NAMED_VIEW = ("Saved", dict(number=-1, model=0, flags2=0x000C8000))


def view_records(first_handle):
    records, handle = [], first_handle
    # The group counts every record below it: eight views and their masks.
    records.append(element_record(97, 0x2000, 0, handle, count=2 * len(VIEWS), body=view_group_body(),
                                  linkages=string_linkage(1, VIEW_GROUP_NAME)))
    for fields, hidden in VIEWS:
        handle += 1
        records.append(element_record(98, 0x6000, 0, handle, count=1, body=view_body(**fields)))
        handle += 1
        bits = [n + 1 not in hidden for n in range(64)]
        records.append(element_record(99, 0x4400, 0, handle, body=level_mask_body(bits, view_number=fields["number"])))
    name, fields = NAMED_VIEW
    records.append(element_record(98, 0x0000, 0, handle + 1, body=view_body(**fields), linkages=string_linkage(1, name)))
    return records


def make_views(out, tmp):
    root = f"{tmp}/views"
    load_folder(root)
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record()] + nonmodel_records()[:1]
                                             + view_records(0x500)))
    pack_folder(root, f"{out}/views.dgn")


def make_load(out, tmp):
    """load*.dgn: the loadable design and variants of its header, summary and chunks."""
    variants = {
        "load.dgn": {},
        "load_thumb3.dgn": {"summary": summary_stream(thumbnail_format=3)},
        "load_h823.dgn": {"header": header_record(823)},
        "load_h824.dgn": {"header": header_record(824)},
        "load_h1595.dgn": {"header": header_record(1595)},
        "load_bombs.dgn": {"extra_chunks": 100},
        "load_counts.dgn": {},
        "load_cut_chunk.dgn": {},
    }
    for name, args in variants.items():
        root = f"{tmp}/{name}"
        load_folder(root, **args)
        if name == "load_counts.dgn":
            # The chunk and its complex header both claim 2^32 - 1 records.
            header = element_record(CELL, 0x3000, 64, 0x701, display=display_record(), count=0xFFFFFFFF,
                                    body=b"\0" * 4)
            write(f"{root}/Dgn-Md/#000000/Dgn^G/$1",
                  zip_chunk(struct.pack("<IIII", 0xFFFFFFFF, 2, 1, 0xFFFFFFFF), header + b"".join(model_records())))
        if name == "load_cut_chunk.dgn":
            # The graphic elements' stream ends inside its compressed data.
            chunk = f"{root}/Dgn-Md/#000000/Dgn^G/$1"
            write(chunk, open(chunk, "rb").read()[:-40])
        pack_folder(root, f"{out}/{name}")
    root = f"{tmp}/load_no_s.dgn"
    load_folder(root)
    os.remove(f"{root}/Dgn~S")
    pack_folder(root, f"{out}/load_no_s.dgn")


# Text elements (type 17): 2D and 3D texts in the three text forms, with enter data fields and
# text attribute linkages (32980). The shape font 512 "jpfont" of the design's font table is the
# big font a host maps to code page 932.

TEXT_FONT_CP932 = 512


def font_record(handle, number, name):
    units = name.encode("utf-16-le")
    body = struct.pack("<IIIH", 0, 0, number, len(units)) + units
    return element_record(95, 0x4400, 2, handle, body=body)


def font_table_records():
    return [element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
            font_record(0x31, TEXT_FONT_CP932, "jpfont")]


def text_attribute_linkage(flags1, flags3, values):
    data = struct.pack("<HHI", flags1, 0, flags3) + values
    size = (4 + len(data) + 7) // 8 * 8
    return linkage_word(32980, size) + data + b"\0" * (size - 4 - len(data))


def text_record(handle, font, data, fields=(), is3d=False, linkages=b"", rotation=0.0, origin=(10.0, 20.0, 0.0)):
    """A text whose N text bytes are `data` as stored; fields are (start, length, extra)."""
    body = struct.pack("<IHH4d", font, 2, len(data), 1000.0, 1500.0, 0.0, 0.0)
    if is3d:
        body += struct.pack("<4d3d", math.cos(rotation / 2), 0, 0, math.sin(rotation / 2), *origin)
    else:
        body += struct.pack("<d2d", rotation, *origin[:2])
    body += struct.pack("<H", len(fields)) + data + b"".join(bytes(f) for f in fields)
    if len(body) % 2:
        body += b"\0"
    disp = display_record(props=0x0800 if is3d else 0, color=3, rng=(0, 0, 0, 100, 50, 0))
    return element_record(17, 0x1000, 64, handle, display=disp, body=body, linkages=linkages)


# handle -> (class, font, encoding, stored bytes, the text as written, fields)
TEXTS = {
    0x901: ("OdDgText2d", 3, "8bit", "Maße".encode("cp1252"), "Maße", [(1, 2, 0), (3, 2, 7)]),
    0x902: ("OdDgText2d", TEXT_FONT_CP932, "8bit", "日本語テキスト".encode("cp932"), "日本語テキスト", [(1, 3, 0)]),
    0x903: ("OdDgText3d", 3, "utf16", b"\xff\xfd" + "Ω".encode("utf-16-le"), "Ω", []),
    0x904: ("OdDgText2d", 1024, "marked-8bit", b"\xff\xfe\x01\x00AB", "AB", [(2, 1, 0)]),
    0x905: ("OdDgText3d", 3, "utf16", b"\xff\xfd" + "Ωmega Maße".encode("utf-16-le"), "Ωmega Maße", [(1, 5, 1)]),
}


def text_records():
    underline = text_attribute_linkage(0x0004, 0x200000, struct.pack("<dI", 0.25, 5))
    spacing = text_attribute_linkage(0x0002, 0, struct.pack("<d", 2.5))
    out = []
    for handle, (cls, font, _, data, _, fields) in TEXTS.items():
        links = underline if handle in (0x901, 0x903) else spacing if handle == 0x905 else b""
        out.append(text_record(handle, font, data, fields, cls == "OdDgText3d", links, rotation=0.5))
    return out


def text_attribute_linkages():
    """32980 linkages: underline and colour, spacing alone, the background, underline and overline
    groups with the override words, and one cut short."""
    groups = struct.pack("<IIIddI", 1, 2, 3, 0.5, 0.25, 4) + struct.pack("<3I3I", 5, 6, 7, 8, 9, 10)
    return [text_attribute_linkage(0x0004, 0x200000, struct.pack("<dI", 0.25, 5)),
            text_attribute_linkage(0x0002, 0, struct.pack("<d", 2.5)),
            text_attribute_linkage(0x0800, 0x70000, groups + struct.pack("<II", 1, 0x800)),
            linkage_word(32980, 16) + struct.pack("<HHI", 0x0009, 0, 0) + struct.pack("<d", 4.0)[:4]]


# (name, the linkages fuzzer's code page index, font kind, text bytes): every text form and the
# double-byte pages 932, 936, 949, 950 and 1361 among others.
def text_byte_samples():
    return [("cp1252", 1, 0, "Maße".encode("cp1252")),
            ("cp932", 2, 0, "日本語テキスト".encode("cp932")),
            ("cp936", 3, 0, "中文字".encode("gbk")),
            ("cp949", 4, 0, "한국어".encode("cp949")),
            ("cp950", 5, 0, "繁體字".encode("cp950")),
            ("cp1361", 6, 0, "한글".encode("johab")),
            ("cp932_cut", 2, 0, "日本".encode("cp932")[:-1]),
            ("utf16", 1, 0, b"\xff\xfd" + "Ωmega".encode("utf-16-le")),
            ("utf16_odd", 1, 0, b"\xff\xfdA\0B"),
            ("marked", 1, 1, b"\xff\xfe\x01\x00AB"),
            ("marked_cp949", 4, 1, b"\xff\xfe\x01\x00" + "한".encode("cp949"))]


def hostile_text_records():
    """Texts a reader must survive: a byte count past the element, fields past it, an odd UTF-16
    byte count, a CP932 lead byte at the end."""
    cut = bytearray(text_record(0x951, 3, b"ab"))
    struct.pack_into("<H", cut, 108 + 6, 5000)
    fields = bytearray(text_record(0x952, 3, b"ab", [(1, 1, 0)]))
    struct.pack_into("<H", fields, 108 + 64, 40)
    return [bytes(cut), bytes(fields), text_record(0x953, 3, b"\xff\xfdA\0B"),
            text_record(0x954, TEXT_FONT_CP932, b"A\x93")]


def make_texts(out, tmp):
    """texts.dgn: the loadable design with a font table and text elements in its model."""
    root = f"{tmp}/texts.dgn"
    load_folder(root, graphic=text_records())
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record()] + font_table_records()))
    pack_folder(root, f"{out}/texts.dgn")


# text_drawing.dgn: a text for each justification code in DejaVu Sans (TrueType font 1024) and
# in resource font 3 (drawn in the built-in font where no library has it), each on a filled
# background box that reaches past every justification point, and two texts with under- and
# overlines. Per text: handle, font, justification code, string, origin. Lengths are in UORs
# (10000 a master unit).
TEXT_TRUETYPE = 1024
TEXT_JUSTIFICATIONS = list(range(15)) + [16, 20, 24]
TEXT_CHAR_WIDTH, TEXT_CHAR_HEIGHT = 80000.0, 100000.0


def drawn_texts():
    out = []
    for i, code in enumerate(TEXT_JUSTIFICATIONS):
        font = TEXT_TRUETYPE if i % 2 == 0 else 3
        text = "Hxy" if font == TEXT_TRUETYPE else "RSC"
        out.append((0xA01 + i, font, code, text, (1.5e6 * (i % 3), 6e5 * (i // 3))))
    out.append((0xA81, TEXT_TRUETYPE, 2, "Underlined DejaVu", (0.0, -8e5)))
    out.append((0xA82, 3, 2, "RESOURCE FONT", (2.5e6, -8e5)))
    return out


def drawn_text_record(handle, font, code, text, origin):
    data = text.encode("cp1252")
    body = struct.pack("<IHH4d", font, code, len(data), TEXT_CHAR_WIDTH / 0.006, TEXT_CHAR_HEIGHT / 0.006, 0.0, 0.0)
    body += struct.pack("<d2d", 0.0, *origin) + struct.pack("<H", 0) + data
    if len(body) % 2:
        body += b"\0"
    if handle < 0xA80:
        # BackgroundFlag: border colour, border style, border weight, offsets along and across,
        # fill colour.
        values = struct.pack("<IIIddI", 2, 0, 1, 3e4, 6e4, 2)
        link = text_attribute_linkage(0x0800, 0, values)
    else:
        # UnderlineFlag with its offset; OverlineFlag with its offset (word 3 bit 0).
        link = text_attribute_linkage(0x0004, 0x1, struct.pack("<dd", 1e4, 1e4))
    disp = display_record(color=0, rng=(-1000000, -1500000, 0, 6000000, 4000000, 0))
    return element_record(17, 0x1000, 64, handle, display=disp, body=body, linkages=link)


def make_text_drawing(out, tmp):
    """text_drawing.dgn: the loadable design with texts in a TrueType and a resource font."""
    root = f"{tmp}/text_drawing.dgn"
    load_folder(root, graphic=[drawn_text_record(*t) for t in drawn_texts()])
    fonts = [element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             font_record(0x31, TEXT_TRUETYPE, "DejaVu Sans")]
    # The header's active text settings as a design keeps them: font 3, 10-unit letters, no parent.
    header = bytearray(design_file_header_record())
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, 3, 0, 1e5, 1e5)
    for at in (100, 132, 144):
        struct.pack_into("<I", active, at, 1)
    header[36 + 312:36 + 312 + 192] = active
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [bytes(header)] + fonts))
    pack_folder(root, f"{out}/text_drawing.dgn")


# text_nodes.dgn: text nodes (type 7) of one to three lines in DejaVu Sans (TrueType font 1024),
# each component text followed by its white space codes (22227 kind 6: tab, line break,
# paragraph break), one node with an indentation linkage (22544: first and second indent, tab
# stops), and an auxiliary length in every node's 32980 linkage. The texts stand where the node's
# layout puts them, measured with the face's advances (fontTools) when it is there, else with
# the character width. Per node: handle, 3D, justification, line spacing, auxiliary length,
# indentation (first, second, tab stops, in storage units: the model's working units are
# its storage units) or None, and its texts as (string, codes after it,
# end of line).
NODE_CHAR_WIDTH, NODE_CHAR_HEIGHT = 80000.0, 100000.0
TEXT_NODES = [
    (0xB01, False, 0, 30000.0, 25000.0, None,
     [("Line one", "", 1), ("Tab", "t", 0), ("stop", "", 1), ("Last line", "", 0)]),
    (0xB11, False, 7, 20000.0, 12500.0, (40000.0, 0.0, [600000.0, 300000.0]),
     [("Name", "t", 0), ("Value", "n", 0), ("Second", "", 0)]),
    (0xB21, True, 14, 0.0, 5000.0, None, [("Right", "tt", 0), ("end", "", 0)]),
]
NODE_ORIGINS = {0xB01: (0.0, 0.0), 0xB11: (0.0, -1.2e6), 0xB21: (2.5e6, 0.0)}
WS_CODES = {"t": 0, "p": 1, "n": 2}


def white_space_linkage(codes):
    """22227 kind 6: twice the count, the 16-bit words of packed codes, two bits a code."""
    packed = bytearray((len(codes) + 3) // 4)
    for i, c in enumerate(codes):
        packed[i // 4] |= WS_CODES[c] << (2 * (i % 4))
    words = (len(packed) + 1) // 2
    return user_linkage(22227, struct.pack("<III", 6, 2 * len(codes), words) + bytes(packed).ljust(2 * words, b"\0"))


def indentation_linkage(first, second, stops):
    data = struct.pack("<Idd", 0, first, second) + struct.pack("<II", len(stops), 0)
    data += b"".join(struct.pack("<d", t) for t in stops) if stops else struct.pack("<d", 1.0)
    return user_linkage(22544, data)


def node_metrics():
    """DejaVu Sans's metrics as the layout takes them (cmap, advances, ink, cap height, descent),
    read with fontTools; None when it or the face is missing."""
    try:
        from fontTools.ttLib import TTFont
        font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
        glyf = font["glyf"]
        ink = {}
        for name in font.getGlyphOrder():
            g = glyf[name]
            if hasattr(g, "xMax") and g.numberOfContours != 0:
                ink[name] = (g.xMin, g.xMax)
        return (font.getBestCmap(), {n: w for n, (w, _) in font["hmtx"].metrics.items()}, ink, glyf["H"].yMax,
                -font["hhea"].descent)
    except Exception:
        return None


def node_text_positions(node):
    """The texts' origins as the node's layout places them (the layout test's own script, over the
    face's metrics); without fontTools, lines of the character width a character."""
    handle, _, code, spacing, _, indent, texts = node
    case = {"L": NODE_CHAR_WIDTH, "H": NODE_CHAR_HEIGHT, "spacing": spacing, "code": code,
            "origin": NODE_ORIGINS[handle], "first": indent[0] if indent else 0.0,
            "second": indent[1] if indent else 0.0, "stops": list(indent[2]) if indent else [], "node_codes": "",
            "texts": [[t, "".join(codes), eol] for t, codes, eol in texts]}
    metrics = node_metrics()
    if metrics is None:
        x, y, out = 0.0, 0.0, []
        for text, codes, eol in texts:
            out.append((NODE_ORIGINS[handle][0] + x, NODE_ORIGINS[handle][1] - NODE_CHAR_HEIGHT - y))
            x += len(text) * NODE_CHAR_WIDTH
            if eol or "n" in codes or "p" in codes:
                x, y = 0.0, y + NODE_CHAR_HEIGHT + spacing
        return out
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "text", "drawing"))
    import text_node_layout_oracle  # noqa: E402
    return text_node_layout_oracle.layout(case, metrics)


def node_records(node):
    handle, is3d, code, spacing, aux, indent, texts = node
    ox, oy = NODE_ORIGINS[handle]
    props = 0x0800 if is3d else 0
    disp = display_record(props=props, color=0, rng=(-1000000, -2500000, 0, 6000000, 1000000, 0))
    body = struct.pack("<iIHHddd", 0, TEXT_TRUETYPE, 0, code, spacing, NODE_CHAR_WIDTH / 0.006,
                       NODE_CHAR_HEIGHT / 0.006)
    body += struct.pack("<4d3d", 1.0, 0, 0, 0, ox, oy, 0.0) if is3d else struct.pack("<d2d", 0.0, ox, oy)
    # AuxLengthFlag (flags3 bit 19) and its value.
    links = text_attribute_linkage(0, 0x80000, struct.pack("<d", aux))
    if indent:
        links += indentation_linkage(*indent)
    out = [element_record(7, 0x3000, 64, handle, display=disp, count=len(texts), body=body, linkages=links)]
    for i, ((text, codes, eol), (px, py)) in enumerate(zip(texts, node_text_positions(node))):
        data = text.encode("cp1252")
        tb = struct.pack("<IHH4d", TEXT_TRUETYPE, 0, len(data), NODE_CHAR_WIDTH / 0.006, NODE_CHAR_HEIGHT / 0.006,
                         0.0, 0.0)
        tb += (struct.pack("<4d3d", 1.0, 0, 0, 0, px, py, 0.0) if is3d else struct.pack("<d2d", 0.0, px, py))
        tb += struct.pack("<H", 0) + data
        if len(tb) % 2:
            tb += b"\0"
        # The end of line travels in the auxiliary byte (flags3 bits 7 to 14).
        tl = text_attribute_linkage(0, eol << 7, b"") if eol else b""
        if codes:
            tl += white_space_linkage(list(codes))
        out.append(element_record(17, 0x5000, 64, handle + 1 + i, display=display_record(props=props), body=tb,
                                  linkages=tl))
    return out


def hostile_text_node_records():
    """Nodes a reader must survive: data cut short, a component count of 2^31 with none after it,
    NaN sizes and spacing, and a text whose white space linkage claims 10,000 tabs in 4 bytes."""
    node = TEXT_NODES[0]
    head = node_records(node)[0]
    cut = bytearray(head[:112 + 20])
    struct.pack_into("<I", cut, 8, (len(cut) - 4) // 2)
    struct.pack_into("<I", cut, 12, (len(cut) - 4) // 2)
    claims = bytearray(head)
    struct.pack_into("<I", claims, 108, 0x80000000)
    nan = bytearray(head)
    struct.pack_into("<3d", nan, 112 + 12, float("nan"), float("inf"), float("-inf"))
    tabs = bytearray(node_records(node)[1] + user_linkage(22227, struct.pack("<III", 6, 20000, 2) + b"\0" * 4))
    struct.pack_into("<I", tabs, 8, (len(tabs) - 4) // 2)
    return [bytes(cut), bytes(claims), bytes(nan), bytes(tabs)]


def text_node_run():
    """One node with its texts, as a model holds them."""
    return node_records(TEXT_NODES[1])


def make_text_nodes(out, tmp):
    """text_nodes.dgn: the loadable design with text nodes in DejaVu Sans."""
    root = f"{tmp}/text_nodes.dgn"
    load_folder(root, graphic=[r for node in TEXT_NODES for r in node_records(node)])
    fonts = [element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             font_record(0x31, TEXT_TRUETYPE, "DejaVu Sans")]
    # The header's active text settings: font 1024, 10-unit letters, no parent.
    header = bytearray(design_file_header_record())
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, TEXT_TRUETYPE, 0, 1e5, 1e5)
    for at in (100, 132, 144):
        struct.pack_into("<I", active, at, 1)
    header[36 + 312:36 + 312 + 192] = active
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [bytes(header)] + fonts))
    pack_folder(root, f"{out}/text_nodes.dgn")


# geometry*.dgn: lines, line strings, shapes, curves, conics and point strings on levels of
# their own colours, in a 2D and a 3D model, as dgn-inspect draws them. Coordinates are in UORs
# (10000 a master unit). Per element: handle, type, level entry id, properties word, vertices.
GEOMETRY_LEVELS = [
    (64, 0, "Default", 0, 0, 0, 0, 0x0260, "", None),
    (1, 1, "Lines", 10, 0, 3, 0, 0x0260, "", None),
    (2, 2, "Strings", 60, 0, 3, 0, 0x0260, "", None),
    (3, 3, "Shapes", 110, 0, 3, 0, 0x0260, "", None),
    (4, 4, "Curves", 160, 0, 3, 0, 0x0260, "", None),
    (5, 5, "Points", 210, 0, 3, 0, 0x0260, "", None),
]
LINE_STRING, SHAPE, CURVE, CONIC, POINT_STRING = 4, 6, 11, 13, 22
DISCONNECT = 1e101
GEOMETRY_ELEMENTS = [
    (0xA01, LINE, 1, 0, [(10000, 10000), (90000, 10000)]),
    (0xA02, LINE_STRING, 2, 0, [(10000, 20000), (30000, 35000), (50000, 20000), (DISCONNECT, DISCONNECT),
                                (10000, 40000), (40000, 40000)]),
    (0xA03, SHAPE, 3, 0, [(60000, 40000), (90000, 40000), (90000, 70000), (60000, 70000), (60000, 40000)]),
    (0xA04, CURVE, 4, 0, [(0, 60000), (5000, 70000), (10000, 80000), (20000, 70000), (30000, 85000),
                          (40000, 75000), (50000, 80000), (55000, 70000)]),
    (0xA05, CONIC, 4, 0, [(0, 0), (1000, 1000), (2000, 0)]),
    (0xA06, POINT_STRING, 5, 0, [(10000, 90000), (20000, 95000), (30000, 90000), (40000, 95000)]),
    (0xA07, POINT_STRING, 5, 0x8000, [(60000, 90000), (70000, 95000), (80000, 90000)]),
]


def geometry_body(type_, vertices, is3d, stated=None, rotations=None):
    """The element data: a line's two points, or count, reserved word, vertices (and a point
    string's rotations: 2D the identity's 2x2 block, 3D the unit quaternion)."""
    pts = [(x, y, 1000.0 * i) if is3d else (x, y) for i, (x, y) in enumerate(vertices)]
    if is3d:
        # A disconnect stays one in every coordinate.
        pts = [(x, y, DISCONNECT if x == DISCONNECT else z) for x, y, z in pts]
    fmt = "<%dd" % (3 if is3d else 2)
    data = b"".join(struct.pack(fmt, *p) for p in pts)
    if type_ == LINE:
        return data
    body = struct.pack("<II", len(pts) if stated is None else stated, 0) + data
    if type_ == POINT_STRING:
        rot = rotations or ([(1.0, 0.0, 0.0, 0.0)] * len(pts) if is3d else [(1.0, 0.0, 0.0, 1.0)] * len(pts))
        body += b"".join(struct.pack("<4d", *r) for r in rot)
    return body


def geometry_record(handle, type_, level, props, vertices, is3d, stated=None, linkages=b""):
    body = geometry_body(type_, vertices, is3d, stated)
    flat = [v for v in vertices if v[0] != DISCONNECT]
    xs, ys = [int(v[0]) for v in flat], [int(v[1]) for v in flat]
    rng = (min(xs), min(ys), 0, max(xs) - min(xs), max(ys) - min(ys), 1000 * len(vertices) if is3d else 0)
    disp = display_record(props=props | (0x0800 if is3d else 0), style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF,
                          rng=rng)
    return element_record(type_, 0x1000, level, handle, display=disp, body=body, linkages=linkages)


def geometry_records(is3d):
    return [geometry_record(h, t, lv, props, v, is3d) for h, t, lv, props, v in GEOMETRY_ELEMENTS]


def geometry_folder(root, is3d, graphic=None, colors=None, header_fields=(), fonts=(), units=("m", "mm", "m", 10000.0)):
    """units: the model's master, sub and storage units and its UORs per storage unit."""
    model = (0, "Geometry", "Lines and curves", 0, is3d, *units, None)
    load_folder(root, graphic=graphic if graphic is not None else geometry_records(is3d), model=model)
    table = color_table_record(0x3F0, *(colors or ()))
    write(f"{root}/Dgn^Nm/$1", records_chunk(1, [design_file_header_record(header_fields)]
                                             + level_records(0x300, GEOMETRY_LEVELS) + [table]
                                             + nonmodel_records()[1:] + list(fonts)))


# geometry_white.dgn: a white background and the "Lines" level's colour (10) white too.
WHITE = (255, 255, 255)


def white_entry(i):
    return WHITE if i == 10 else color_table_entry(i)


def make_geometry(out, tmp):
    for name, is3d in (("geometry.dgn", False), ("geometry3d.dgn", True)):
        geometry_folder(f"{tmp}/{name}", is3d)
        pack_folder(f"{tmp}/{name}", f"{out}/{name}")
    # The graphic elements in two chunks, the second ending inside its compressed data: the
    # first chunk's elements load.
    root = f"{tmp}/geometry_cut.dgn"
    records = geometry_records(False)
    geometry_folder(root, False, graphic=records[:3])
    write(f"{root}/Dgn-Md/#000000/Dgn^G/$2", records_chunk(2, records[3:])[:-40])
    pack_folder(root, f"{out}/geometry_cut.dgn")
    root = f"{tmp}/geometry_white.dgn"
    geometry_folder(root, False, colors=(WHITE, white_entry))
    pack_folder(root, f"{out}/geometry_white.dgn")
    # A line string of a million vertices and one whose count claims 2^32 - 1 over three.
    million = [(float(i % 1000) * 100, float(i // 1000) * 100) for i in range(1000000)]
    root = f"{tmp}/geometry_big.dgn"
    geometry_folder(root, False, graphic=[
        geometry_record(0xB01, LINE_STRING, 2, 0, million, False),
        geometry_record(0xB02, LINE_STRING, 3, 0, [(0, 0), (50000, 50000), (100000, 0)], False, stated=0xFFFFFFFF),
        geometry_record(0xB03, LINE, 1, 0, [(0, 0), (100000, 100000)], False),
    ])
    pack_folder(root, f"{out}/geometry_big.dgn")



# arcs*.dgn: ellipses, arcs, a filled complex shape (a line and a half circle) and a complex
# string with a component stored backwards, on the geometry levels, in a 2D and a 3D model; the
# 3D one adds a circle tilted 60 degrees about x. Per element: handle, kind, level, values in
# UORs and radians. arcs_hostile.dgn holds radii of 0, NaN and 1e300, a sweep of 1e300,
# quaternions of zeros and of 1e-200, a chain claiming 65535 components and a chain that holds
# itself, then a line that must still draw.
ELLIPSE, ARC, COMPLEX_SHAPE = 15, 16, 14
ARC_FILL = 110
ARC_ELEMENTS = [
    (0xC01, "ellipse", 1, dict(a=15000, b=8000, rot=0.3, o=(20000, 20000))),
    (0xC02, "arc", 4, dict(start=0.0, sweep=1.5 * math.pi, a=12000, b=9000, rot=0.0, o=(60000, 20000))),
    (0xC10, "shape", 3, [("line", (55000, 50000), (85000, 50000)),
                         ("arc", dict(start=0.0, sweep=math.pi, a=15000, b=15000, rot=0.0, o=(70000, 50000)))]),
    (0xC20, "string", 2, [("line", (10000, 50000), (30000, 50000)),
                          ("arc", dict(start=-math.pi / 2, sweep=math.pi, a=10000, b=10000, rot=0.0,
                                       o=(30000, 60000))),
                          ("line", (10000, 70000), (30000, 70000))]),
]


def z_quaternion(angle):
    """The stored quaternion of a rotation about z (primary direction at angle)."""
    # No negative zeros: the reader stores every zero as +0.
    return (math.cos(angle / 2), 0.0, 0.0, -math.sin(angle / 2) + 0.0)


def arc_body(kind, v, is3d, quaternion=None):
    o = v["o"]
    q = quaternion or z_quaternion(v["rot"])
    if kind == "ellipse":
        head = struct.pack("<2d", v["a"], v["b"])
    else:
        head = struct.pack("<4d", v["start"], v["sweep"], v["a"], v["b"])
    if is3d:
        return head + struct.pack("<4d", *q) + struct.pack("<3d", o[0], o[1], o[2] if len(o) > 2 else 0.0)
    return head + struct.pack("<d", v["rot"]) + struct.pack("<2d", o[0], o[1])


def arc_range(v):
    r = int(max(abs(v["a"]), abs(v["b"]), 1)) if all(math.isfinite(x) for x in (v["a"], v["b"])) else 1
    r = min(r, 1 << 40)
    o = v["o"]
    return (int(o[0]) - r, int(o[1]) - r, 0, 2 * r, 2 * r, 0)


def arc_record(handle, kind, level, v, is3d, flags=0x1000, quaternion=None, linkages=b""):
    disp = display_record(props=0x0800 if is3d else 0, style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF,
                          rng=arc_range(v))
    type_ = ELLIPSE if kind == "ellipse" else ARC
    return element_record(type_, flags, level, handle, display=disp, body=arc_body(kind, v, is3d, quaternion),
                          linkages=linkages)


def component_records(parts, level, handle, is3d):
    """The chain's components (flags 0x5000), numbered from handle + 1; lines in the plane z = 0."""
    out = []
    for i, part in enumerate(parts):
        if part[0] == "arc":
            out.append(arc_record(handle + 1 + i, "arc", level, part[1], is3d, flags=0x5000))
            continue
        (x0, y0), (x1, y1) = part[1], part[2]
        body = struct.pack("<6d", x0, y0, 0, x1, y1, 0) if is3d else struct.pack("<4d", x0, y0, x1, y1)
        rng = (int(min(x0, x1)), int(min(y0, y1)), 0, int(abs(x1 - x0)), int(abs(y1 - y0)), 0)
        disp = display_record(props=0x0800 if is3d else 0, style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF, rng=rng)
        out.append(element_record(LINE, 0x5000, level, handle + 1 + i, display=disp, body=body))
    return out


def chain_record(handle, type_, level, count, is3d, linkages=b""):
    disp = display_record(props=0x0800 if is3d else 0, style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF,
                          rng=(0, 0, 0, 100000, 100000, 0))
    return element_record(type_, 0x3000, level, handle, display=disp, count=count, body=struct.pack("<I", 0),
                          linkages=linkages)


def arc_records(is3d):
    records = []
    for handle, kind, level, v in ARC_ELEMENTS:
        if kind in ("ellipse", "arc"):
            records.append(arc_record(handle, kind, level, v, is3d))
            continue
        type_ = COMPLEX_SHAPE if kind == "shape" else COMPLEX_STRING
        fill = user_linkage(65, struct.pack("<HHII", 8, 0, ARC_FILL, 0)) if kind == "shape" else b""
        records.append(chain_record(handle, type_, level, len(v), is3d, linkages=fill))
        records += component_records(v, level, handle, is3d)
    if is3d:
        records.append(arc_record(0xC30, "ellipse", 1, dict(a=8000, b=8000, rot=0.0, o=(50000, 85000, 3000)), True,
                                  quaternion=(math.cos(math.pi / 6), math.sin(math.pi / 6), 0.0, 0.0)))
    return records


def arc_hostile_records():
    nan, big = float("nan"), 1e300
    bad = [
        (0xD01, "ellipse", dict(a=0.0, b=5000, rot=0.0, o=(10000, 10000)), None),
        (0xD02, "ellipse", dict(a=5000, b=nan, rot=0.0, o=(20000, 10000)), None),
        (0xD03, "ellipse", dict(a=big, b=5000, rot=0.0, o=(30000, 10000)), None),
        (0xD04, "arc", dict(start=0.0, sweep=big, a=5000, b=4000, rot=0.0, o=(40000, 10000)), None),
        (0xD05, "arc", dict(start=big, sweep=-big, a=5000, b=4000, rot=0.0, o=(50000, 10000)), None),
        (0xD06, "arc", dict(start=0.0, sweep=1.0, a=5000, b=4000, rot=0.0, o=(60000, 10000)), (0.0, 0.0, 0.0, 0.0)),
        (0xD07, "ellipse", dict(a=5000, b=4000, rot=0.0, o=(70000, 10000)), (1e-200, 0.0, 0.0, 0.0)),
    ]
    records = [arc_record(h, kind, 1, v, q is not None, quaternion=q) for h, kind, v, q in bad]
    # A chain whose component is a chain of the same id, holding a line.
    records.append(chain_record(0xD20, COMPLEX_SHAPE, 3, 2, False))
    inner = chain_record(0xD20, COMPLEX_SHAPE, 3, 1, False)
    records.append(inner[:6] + struct.pack("<H", 0x7000) + inner[8:])  # a component header
    records += component_records([("line", (30000, 30000), (40000, 40000))], 3, 0xD20, False)
    records.append(geometry_record(0xD30, LINE, 1, 0, [(0, 90000), (90000, 90000)], False))
    # Last, a chain claiming 65535 components over the two lines that follow it.
    records.append(chain_record(0xD10, COMPLEX_STRING, 2, 65535, False))
    records += component_records([("line", (0, 30000), (10000, 30000)), ("line", (10000, 30000), (20000, 40000))],
                                 2, 0xD10, False)
    return records


def make_arcs(out, tmp):
    for name, is3d in (("arcs.dgn", False), ("arcs3d.dgn", True)):
        geometry_folder(f"{tmp}/{name}", is3d, graphic=arc_records(is3d))
        pack_folder(f"{tmp}/{name}", f"{out}/{name}")
    geometry_folder(f"{tmp}/arcs_hostile.dgn", False, graphic=arc_hostile_records())
    pack_folder(f"{tmp}/arcs_hostile.dgn", f"{out}/arcs_hostile.dgn")

# gradients.dgn: gradient-filled shapes, ellipses and a complex shape in a 2D model, one per
# gradient mode (1 linear, 2 and 5 curved, 3 cylindrical, 4 spherical), turned, inverted, with two
# and three keys. Per element: handle, kind, geometry in UORs (a shape's vertices, an ellipse's
# values, a chain's parts), mode, angle in radians, flags (bit 0 inverts, bit 1 keeps the
# outline), keys as (fraction, colour with red in the low byte). Each shape spans 50 by 30 master
# units: the drawing tolerance then follows the size, so the triangles are a thirtieth of it.
GRADIENT_LEVEL = 3
GRADIENT_ELEMENTS = [
    (0xF01, "shape", [(0, 0), (500000, 0), (500000, 300000), (0, 300000)], 1, 0.0, 0,
     [(0.0, 0x0000FF), (1.0, 0xFF0000)]),
    (0xF02, "shape", [(600000, 0), (1100000, 0), (1100000, 300000), (600000, 300000)], 1, 0.6, 1,
     [(0.0, 0x00FF00), (1.0, 0x4020A0)]),
    (0xF03, "shape", [(1200000, 0), (1700000, 0), (1700000, 300000), (1200000, 300000)], 2, 0.0, 0,
     [(0.0, 0x000000), (1.0, 0x00FFFF)]),
    (0xF04, "shape", [(0, 400000), (500000, 400000), (500000, 700000), (0, 700000)], 3, 0.3, 0,
     [(0.0, 0xFF00FF), (1.0, 0x00FF00)]),
    (0xF05, "shape", [(600000, 400000), (1100000, 400000), (1100000, 700000), (600000, 700000)], 4, 0.0, 1,
     [(0.0, 0xFFFFFF), (1.0, 0x800000)]),
    (0xF06, "shape", [(1200000, 400000), (1700000, 400000), (1700000, 700000), (1200000, 700000)], 5, 1.2, 0,
     [(0.0, 0x0000FF), (0.4, 0x00FFFF), (1.0, 0xFF0000)]),
    (0xF07, "ellipse", dict(a=250000, b=150000, rot=0.3, o=(250000, 950000)), 4, 0.0, 0,
     [(0.0, 0x000080), (1.0, 0x80FFFF)]),
    (0xF08, "chain", [("line", (600000, 800000), (1100000, 800000)),
                      ("arc", dict(start=0.0, sweep=math.pi, a=250000, b=250000, rot=0.0, o=(850000, 800000)))],
     1, math.pi / 2, 2, [(0.0, 0x00C0FF), (1.0, 0xC00040)]),
    (0xF10, "ellipse", dict(a=250000, b=250000, rot=0.0, o=(1450000, 1000000)), 3, 2.0, 1,
     [(0.0, 0x40FF40), (0.5, 0xFFFFFF), (1.0, 0x4040FF)]),
]


def gradient_linkage(mode, angle, flags, keys, count=None, fraction=1.0):
    """A gradient fill linkage (primary id 65, subtype 8 with 1 behind it); blocks past the word
    form's 512 bytes use the exponent form."""
    data = struct.pack("<HHdddHHI", 8, 1, angle, fraction, 0.0, len(keys) if count is None else count, mode, flags)
    data += b"".join(struct.pack("<dII", f, c, 0) for f, c in keys)
    if 4 + len(data) <= 512:
        return user_linkage(65, data)
    exponent = 12
    count = (4 + len(data) + (2 << exponent) - 1) // (2 << exponent)
    assert count <= 0xFF
    size = (2 << exponent) * count
    return struct.pack("<HH", count | 0x5000 | (exponent << 8), 65) + data + b"\0" * (size - 4 - len(data))


def gradient_record(handle, kind, geometry, linkages):
    if kind == "shape":
        closed = geometry + [geometry[0]]
        if all(math.isfinite(c) for v in geometry for c in v):
            return [geometry_record(handle, SHAPE, GRADIENT_LEVEL, 0, closed, False, linkages=linkages)]
        # A vertex that is no number: the range from the others.
        xs, ys = zip(*[v for v in geometry if all(math.isfinite(c) for c in v)])
        rng = (int(min(xs)), int(min(ys)), 0, int(max(xs) - min(xs)), int(max(ys) - min(ys)), 0)
        disp = display_record(style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF, rng=rng)
        return [element_record(SHAPE, 0x1000, GRADIENT_LEVEL, handle, display=disp,
                               body=geometry_body(SHAPE, closed, False), linkages=linkages)]
    if kind == "ellipse":
        return [arc_record(handle, "ellipse", GRADIENT_LEVEL, geometry, False, linkages=linkages)]
    return ([chain_record(handle, COMPLEX_SHAPE, GRADIENT_LEVEL, len(geometry), False, linkages=linkages)]
            + component_records(geometry, GRADIENT_LEVEL, handle, False))


def gradient_records():
    records = []
    for handle, kind, geometry, mode, angle, flags, keys in GRADIENT_ELEMENTS:
        records += gradient_record(handle, kind, geometry, gradient_linkage(mode, angle, flags, keys))
    return records


# gradients_hostile.dgn: a gradient of 65535 keys, NaN angles, a shape of a million vertices, a
# shape with a NaN vertex, then a plain gradient shape that must still draw.
def gradient_hostile_records():
    nan = float("nan")
    square = lambda x, y, s=100000: [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]
    many = [(i / 65534.0, (i * 2654435761) & 0xFFFFFF) for i in range(65535)]
    two = [(0.0, 0x0000FF), (1.0, 0x00FF00)]
    records = gradient_record(0xE01, "shape", square(0, 0), gradient_linkage(1, 0.0, 0, many))
    records += gradient_record(0xE02, "shape", square(200000, 0), gradient_linkage(4, nan, 0, two))
    records += gradient_record(0xE03, "ellipse", dict(a=50000, b=40000, rot=0.0, o=(250000, 250000)),
                               gradient_linkage(2, nan, 1, two))
    records.append(million_vertex_shape(0xE04, gradient_linkage(3, 0.0, 0, two)))
    records += gradient_record(0xE05, "shape", square(0, 400000)[:2] + [(nan, nan)] + square(0, 400000)[2:],
                               gradient_linkage(1, 0.0, 0, two))
    records += gradient_record(0xE06, "shape", square(400000, 400000), gradient_linkage(1, 0.0, 0, two))
    return records


def million_vertex_shape(handle, linkages, n=1000000):
    """A closed circle of n + 1 vertices about (500000, 0), radius 100000, packed without holding a
    point list (the generator's peak memory stays small)."""
    coords = array.array("d", bytes(16 * (n + 1)))
    for i in range(n + 1):
        a = 2 * math.pi * (i % n) / n
        coords[2 * i], coords[2 * i + 1] = 500000 + 100000 * math.cos(a), 100000 * math.sin(a)
    body = struct.pack("<II", n + 1, 0) + coords.tobytes()
    disp = display_record(style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF, rng=(400000, -100000, 0, 200000, 200000, 0))
    return element_record(SHAPE, 0x1000, GRADIENT_LEVEL, handle, display=disp, body=body, linkages=linkages)


def make_gradients(out, tmp):
    geometry_folder(f"{tmp}/gradients.dgn", False, graphic=gradient_records())
    pack_folder(f"{tmp}/gradients.dgn", f"{out}/gradients.dgn")
    geometry_folder(f"{tmp}/gradients_hostile.dgn", False, graphic=gradient_hostile_records())
    pack_folder(f"{tmp}/gradients_hostile.dgn", f"{out}/gradients_hostile.dgn")


# cells.dgn / cells3d.dgn: cells nested three deep with their names and origins, a B-rep cell whose
# store components carry its data, and a store header whose block runs over two components.
STORE_SIGNATURE, BREP_APPLICATION = 0x64537472, 0x42526570


def store_checksum(data):
    n = len(data) // 4
    s = 0
    for w in struct.unpack("<%dI" % n, data[:4 * n]):
        s ^= w
    return s ^ int.from_bytes(data[4 * n:], "little")


def cell_body(origin, is3d, class_map=1, flags=0, low=None, high=None):
    dims = 3 if is3d else 2
    low, high = low or (0.0,) * dims, high or (0.0,) * dims
    matrix = (1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0) if is3d else (1.0, 0, 0, 1.0)
    return struct.pack("<HH", class_map, flags) + struct.pack(f"<{dims}d", *low[:dims]) + \
        struct.pack(f"<{dims}d", *high[:dims]) + struct.pack(f"<{len(matrix)}d", *matrix) + \
        struct.pack(f"<{dims}d", *origin[:dims])


def cell_record(handle, name, origin, count, is3d, component=False, linkages=b""):
    disp = display_record(props=0xC200 | (0x0800 if is3d else 0), style=0x7FFFFFFF, weight=-1, color=0xFFFFFFFF,
                          rng=(0, 0, 0, 100000, 100000, 0))
    return element_record(CELL, 0x3000 | (0x4000 if component else 0), 0, handle, display=disp, count=count,
                          body=cell_body(origin, is3d), linkages=string_linkage(1, name) + linkages)


def store_component(handle, index, data, words=None):
    """A store component (type 38): the chunk's size and index, the store words for chunk 0."""
    body = struct.pack("<II", len(data) if index else (words or {}).get("count", 0), index)
    if index == 0:
        w = words or {}
        body += struct.pack("<5I", STORE_SIGNATURE, BREP_APPLICATION, w.get("checksum", store_checksum(data)),
                            w.get("size", len(data)), len(data))
    body += data + (b"\0" if len(data) % 2 else b"")
    return element_record(38, 0x4000, 0, handle, body=body)


def store_header(handle, block, count):
    first = block[:1460]
    body = struct.pack("<iIIIII", 0, STORE_SIGNATURE, BREP_APPLICATION, store_checksum(block), len(block), len(first))
    body += first + (b"\0" if len(first) % 2 else b"")
    return element_record(39, 0x2000, 28, handle, count=count, body=body)


def cell_records(is3d):
    def line(handle, a, b):
        return component_records([("line", a, b)], 1, handle - 1, is3d)[0]

    brep = bytes((i * 7 + 3) & 0xFF for i in range(300))
    block = bytes((i * 13 + 1) & 0xFF for i in range(3000))
    return [
        cell_record(0xE01, "TOP", (1000.0, 2000.0, 0.0), 5, is3d),
        cell_record(0xE02, "MID", (1100.0, 2000.0, 0.0), 3, is3d, component=True),
        cell_record(0xE03, "LEAF", (1110.0, 2000.0, 0.0), 1, is3d, component=True),
        line(0xE04, (1110, 2000), (1200, 2100)),
        line(0xE05, (1100, 2000), (1300, 2000)),
        line(0xE06, (1000, 2000), (1000, 2500)),
        # A smart solid's first store component carries the checksum of the whole store.
        cell_record(0xE10, "Smart Solid", (5000.0, 5000.0, 0.0), 3, is3d, linkages=user_linkage(21038, bytes(16))),
        store_component(0xE11, 0, brep[:200], {"count": 1, "size": 300, "checksum": store_checksum(brep)}),
        store_component(0xE12, 1, brep[200:]),
        line(0xE13, (5000, 5000), (6000, 6000)),
        store_header(0xE20, block, 2),
        store_component(0xE21, 1, block[1460:2920]),
        store_component(0xE22, 2, block[2920:]),
    ]


def make_cells(out, tmp):
    for name, is3d in (("cells.dgn", False), ("cells3d.dgn", True)):
        geometry_folder(f"{tmp}/{name}", is3d, graphic=cell_records(is3d))
        pack_folder(f"{tmp}/{name}", f"{out}/{name}")


# cells_draw.dgn / cells_draw3d.dgn: cells as a user draws them, in master units (10000 UORs).
# cells_draw.dgn (2D): nested cells whose components take their colour, weight and style by cell
# (the outer cell's values reach two levels down; a nested cell of its own colour hands that on),
# a cell clipped by its boundary clip linkage to the left half of its filled square, a region
# cell of a filled shape and two hole shapes (its outer shape's fill linkage asks for the
# outlined fill), the same region without a fill (drawn as outlines), and a cell with an OLE
# linkage. cells_draw3d.dgn (3D): a smart solid's B-rep linkage and store with its stored
# wireframe (the twelve edges of a cube), a region of a shape and a hole in the plane z = 0 and a
# cell of one closed shape (no region in 3D).
BY_CELL_COLOR, BY_CELL_WEIGHT, BY_CELL_STYLE = 0xFFFFFFFE, -2, 0x7FFFFFFE
CELL_DRAW_LEVEL = 3  # "Shapes", colour 110
CELL_NEST_COLOR, CELL_OWN_COLOR, CELL_LINE_COLOR = 40, 200, 9
CELL_CLIP_FILL, CELL_REGION_FILL = 120, 150
# (outer loop, hole loops) in master units: the regions of cells_draw.dgn.
CELL_REGION = ([(100, 0), (160, 0), (160, 40), (100, 40)],
               [[(110, 10), (125, 10), (125, 30), (110, 30)], [(135, 10), (150, 10), (150, 30), (135, 30)]])
CELL_PLAIN_REGION = ([(100, 60), (160, 60), (160, 100), (100, 100)], [[(120, 70), (140, 70), (140, 90), (120, 90)]])
CELL_CLIP = dict(square=[(0, 60), (40, 60), (40, 80), (0, 80)], origin=(0, 60), keep=[(0, 0), (20, 0), (20, 20), (0, 20)])
# The nested cells' squares: (outer cell's name, inner cell's name, inner colour, square).
CELL_NEST_SQUARES = [
    ("INNER", BY_CELL_COLOR, [(0, 0), (15, 0), (15, 15), (0, 15)]),
    ("OWN", CELL_OWN_COLOR, [(20, 0), (35, 0), (35, 15), (20, 15)]),
]
UORS = 10000


def fill_linkage(color):
    return user_linkage(65, struct.pack("<HHII", 8, 0, color, 0))


def ole_linkage():
    return user_linkage(45086, struct.pack("<HHII", 1, 0, 0, 0))


def uor_range(points, is3d):
    xs, ys = [p[0] * UORS for p in points], [p[1] * UORS for p in points]
    zs = [(p[2] if len(p) > 2 else 0) * UORS for p in points]
    return (int(min(xs)), int(min(ys)), int(min(zs)), int(max(xs)), int(max(ys)), int(max(zs)))


def drawn_record(type_, handle, level, points, is3d, color=0xFFFFFFFF, weight=-1, style=0x7FFFFFFF, props=0,
                 component=True, linkages=b""):
    """A line (two points) or a shape (closed here) of points in master units."""
    pts = [tuple(c * UORS for c in p) + ((0.0,) if is3d and len(p) == 2 else ()) for p in points]
    if not is3d:
        pts = [p[:2] for p in pts]
    if type_ == SHAPE:
        pts.append(pts[0])
    fmt = "<%dd" % (3 if is3d else 2)
    data = b"".join(struct.pack(fmt, *p) for p in pts)
    body = data if type_ == LINE else struct.pack("<II", len(pts), 0) + data
    disp = display_record(props=props | (0x0800 if is3d else 0), style=style, weight=weight, color=color,
                          rng=uor_range(points, is3d))
    return element_record(type_, 0x5000 if component else 0x1000, level, handle, display=disp, body=body,
                          linkages=linkages)


def drawn_cell(handle, name, origin, count, is3d, points, color=0xFFFFFFFF, weight=-1, style=0x7FFFFFFF,
               component=False, linkages=b""):
    """A cell header whose range is the box of `points` (master units) about nothing: stored as is."""
    disp = display_record(props=0xC200 | (0x0800 if is3d else 0), style=style, weight=weight, color=color,
                          rng=uor_range(points, is3d))
    o = tuple(c * UORS for c in origin) + (0.0,) * (3 - len(origin))
    return element_record(CELL, 0x3000 | (0x4000 if component else 0), 0, handle, display=disp, count=count,
                          body=cell_body(o, is3d), linkages=string_linkage(1, name) + linkages)


def region_records(handle, name, outer, holes, is3d, fill=None):
    """A region cell: the outer shape (carrying the fill linkage) and its holes (properties bit 15)."""
    everything = outer + [p for h in holes for p in h]
    records = [drawn_cell(handle, name, outer[0], 1 + len(holes), is3d, everything)]
    records.append(drawn_record(SHAPE, handle + 1, CELL_DRAW_LEVEL, outer, is3d,
                                linkages=fill_linkage(fill) if fill is not None else b""))
    for i, hole in enumerate(holes):
        records.append(drawn_record(SHAPE, handle + 2 + i, CELL_DRAW_LEVEL, hole, is3d, props=0x8000))
    return records


def clip_linkage(origin, points):
    """Boundary clip linkage: identity rotation, origin (relative to the cell's), two limits, the
    clip word and the polygon; lengths in UORs, as every length the file stores."""
    data = struct.pack("<9d", 1, 0, 0, 0, 1, 0, 0, 0, 1) + struct.pack("<3d", *(c * UORS for c in origin))
    data += struct.pack("<2d", 1e300, 1e300) + struct.pack("<II", 0, len(points))
    data += b"".join(struct.pack("<2d", x * UORS, y * UORS) for x, y in points)
    return user_linkage(22236, data)


def cells_draw_records():
    records = []
    # Nested: NEST (colour 40, weight 3, style 0) over INNER (all by cell) and OWN (colour 200),
    # each holding a square filled by cell; then a line by cell and a line of colour 9.
    squares = [p for _, _, sq in CELL_NEST_SQUARES for p in sq]
    records.append(drawn_cell(0x1100, "NEST", (0, 0), 2 * len(CELL_NEST_SQUARES) + 2, False, squares + [(0, 20)],
                              color=CELL_NEST_COLOR, weight=3, style=0))
    handle = 0x1101
    for name, color, square in CELL_NEST_SQUARES:
        records.append(drawn_cell(handle, name, square[0], 1, False, square, color=color, weight=BY_CELL_WEIGHT,
                                  style=BY_CELL_STYLE, component=True))
        records.append(drawn_record(SHAPE, handle + 1, CELL_DRAW_LEVEL, square, False, color=BY_CELL_COLOR,
                                    weight=BY_CELL_WEIGHT, style=BY_CELL_STYLE, linkages=fill_linkage(BY_CELL_COLOR)))
        handle += 2
    records.append(drawn_record(LINE, 0x1110, CELL_DRAW_LEVEL, [(0, 20), (35, 20)], False, color=BY_CELL_COLOR,
                                weight=BY_CELL_WEIGHT, style=BY_CELL_STYLE))
    records.append(drawn_record(LINE, 0x1111, CELL_DRAW_LEVEL, [(0, 25), (35, 25)], False, color=CELL_LINE_COLOR,
                                weight=0, style=0))
    # Clipped: a filled square and its diagonal, the clip keeping the left half.
    c = CELL_CLIP
    records.append(drawn_cell(0x1200, "CLIP", c["origin"], 2, False, c["square"],
                              linkages=clip_linkage((0, 0, 0), c["keep"])))
    records.append(drawn_record(SHAPE, 0x1201, CELL_DRAW_LEVEL, c["square"], False, linkages=fill_linkage(CELL_CLIP_FILL)))
    records.append(drawn_record(LINE, 0x1202, CELL_DRAW_LEVEL, [c["square"][0], c["square"][2]], False))
    # Regions.
    records += region_records(0x1300, "REGION", *CELL_REGION, False, fill=CELL_REGION_FILL)
    records += region_records(0x1400, "PLAIN", *CELL_PLAIN_REGION, False)
    # OLE: a frame of lines under an OLE linkage.
    frame = [(60, 60), (80, 60), (80, 80), (60, 80)]
    records.append(drawn_cell(0x1500, "OLE", frame[0], 4, False, frame, linkages=ole_linkage()))
    for i in range(4):
        records.append(drawn_record(LINE, 0x1501 + i, CELL_DRAW_LEVEL, [frame[i], frame[(i + 1) % 4]], False))
    return records


CUBE = [(200 + 20 * (i & 1), 20 * ((i >> 1) & 1), 20 * (i >> 2)) for i in range(8)]
CUBE_EDGES = [(a, b) for a in range(8) for b in range(a + 1, 8) if bin(a ^ b).count("1") == 1]


def smart_solid_records(handle, name, brep, words=None, wires=True):
    """A smart solid: its B-rep linkage, its store (one component), then its wireframe lines."""
    lines = [drawn_record(LINE, handle + 2 + i, CELL_DRAW_LEVEL, [CUBE[a], CUBE[b]], True)
             for i, (a, b) in enumerate(CUBE_EDGES)] if wires else []
    records = [drawn_cell(handle, name, CUBE[0], 1 + len(lines), True, CUBE,
                          linkages=user_linkage(21038, bytes(16))),
               store_component(handle + 1, 0, brep, words or {"count": 0})]
    return records + lines


def cells_draw3d_records():
    brep = bytes((i * 11 + 5) & 0xFF for i in range(240))
    records = smart_solid_records(0x1600, "Smart Solid", brep)
    records += region_records(0x1700, "REGION3D", [(100, 0, 0), (160, 0, 0), (160, 40, 0), (100, 40, 0)],
                              [[(115, 10, 0), (145, 10, 0), (145, 30, 0), (115, 30, 0)]], True, fill=CELL_REGION_FILL)
    one = [(100, 60, 0), (140, 60, 0), (140, 90, 0), (100, 90, 0)]
    records.append(drawn_cell(0x1800, "ONESHAPE", one[0], 1, True, one))
    records.append(drawn_record(SHAPE, 0x1801, CELL_DRAW_LEVEL, one, True, linkages=fill_linkage(CELL_REGION_FILL)))
    return records


# cells_hostile.dgn (2D): a cell whose component record is a cell of its own handle, 64 cells each
# nested in the one before, a region of 10,000 hole squares, a region whose two holes cross, then
# a line that must still draw. cells_hostile3d.dgn: a smart solid whose store claims 10^6 bytes
# over the 200 it holds, then its wireframe.
CELL_HOLE_GRID = 100  # a grid of 100 x 100 holes
CELL_DEEP = 64  # as deep as a design draws; cells_deep.dgn nests 70, loaded and drawn to 64


def hole_grid_records(handle, n=CELL_HOLE_GRID):
    """An outer square of n * 3 + 1 master units and n² unit squares three apart inside it."""
    side = 3 * n + 1
    outer = [(300, 0), (300 + side, 0), (300 + side, side), (300, side)]
    holes = [[(301 + 3 * i, 1 + 3 * j), (303 + 3 * i, 1 + 3 * j), (303 + 3 * i, 3 + 3 * j), (301 + 3 * i, 3 + 3 * j)]
             for j in range(n) for i in range(n)]
    return region_records(handle, "MANY HOLES", outer, holes, False, fill=CELL_REGION_FILL), outer, holes


CELL_CROSSING = ([(0, 100), (60, 100), (60, 140), (0, 140)],
                 [[(10, 110), (40, 110), (40, 130), (10, 130)], [(30, 105), (50, 105), (50, 125), (30, 125)]])


def deep_cell_records(depth):
    """`depth` cells each nested in the one before, a line at the bottom."""
    records = [drawn_cell(0x3100 + d, "DEEP%d" % d, (30, 0), depth - d, False, [(30, 0), (50, 20)], component=d > 0)
               for d in range(depth)]
    return records + [drawn_record(LINE, 0x3100 + depth, CELL_DRAW_LEVEL, [(30, 0), (50, 20)], False)]


def cells_hostile_records():
    records = []
    # A cell holding a cell of its own handle, which holds a line.
    square = [(0, 0), (20, 0), (20, 20), (0, 20)]
    records.append(drawn_cell(0x3001, "SELF", (0, 0), 2, False, square))
    records.append(drawn_cell(0x3001, "SELF", (0, 0), 1, False, square, component=True))
    records.append(drawn_record(LINE, 0x3002, CELL_DRAW_LEVEL, [(0, 0), (20, 20)], False))
    records += deep_cell_records(CELL_DEEP)
    records += hole_grid_records(0x4000)[0]
    records += region_records(0x3300, "CROSSING", *CELL_CROSSING, False, fill=CELL_REGION_FILL)
    records.append(drawn_record(LINE, 0x3400, 1, [(0, 150), (100, 150)], False, component=False))
    return records


def cells_hostile3d_records():
    brep = bytes((i * 5 + 1) & 0xFF for i in range(200))
    return smart_solid_records(0x3500, "Smart Solid", brep, words={"count": 0, "size": 1000000})


def make_cells_draw(out, tmp):
    for name, records, is3d in (("cells_draw.dgn", cells_draw_records(), False),
                                ("cells_draw3d.dgn", cells_draw3d_records(), True),
                                ("cells_hostile.dgn", cells_hostile_records(), False),
                                ("cells_hostile3d.dgn", cells_hostile3d_records(), True),
                                ("cells_deep.dgn", deep_cell_records(70), False)):
        geometry_folder(f"{tmp}/{name}", is3d, graphic=records)
        pack_folder(f"{tmp}/{name}", f"{out}/{name}")


def make_dimensions(out, tmp):
    """dims.dgn and dims3d.dgn: a dimension of every kind; dims_hostile.dgn: dimensions whose
    bodies do not hold together, then a line; dims_text.dgn: linear dimensions whose texts differ
    (dims_gen.py); dims_linear.dgn: linear dimensions of each mode, terminator and leader;
    dims_linear_hostile.dgn: linear dimensions a drawing must survive."""
    for name, is3d in (("dims.dgn", False), ("dims3d.dgn", True)):
        records = dims_gen.dimension_records(element_record, display_record, dims_gen.dimension_linkages, is3d)
        geometry_folder(f"{tmp}/{name}", is3d, graphic=records)
        pack_folder(f"{tmp}/{name}", f"{out}/{name}")
    records = dims_gen.hostile_records(element_record, display_record)
    records.append(drawn_record(LINE, 0x5300, 1, [(0, 0), (10, 10)], False, component=False))
    geometry_folder(f"{tmp}/dims_hostile.dgn", False, graphic=records)
    pack_folder(f"{tmp}/dims_hostile.dgn", f"{out}/dims_hostile.dgn")
    # The two designs drawn for people to look at keep active text settings as a design does (no
    # slant, font 3, 10-unit letters, no parent) rather than the header's filler bytes.
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, 3, 0, 1e5, 1e5)
    plain_text = ((312, bytes(active)),)
    # dims_text.dgn: linear dimensions whose texts differ (tolerances, limits, formats).
    geometry_folder(f"{tmp}/dims_text.dgn", False, graphic=dims_gen.text_records(element_record, display_record),
                    header_fields=plain_text)
    pack_folder(f"{tmp}/dims_text.dgn", f"{out}/dims_text.dgn")
    # dims_linear.dgn: linear dimensions of each mode, terminator and leader.
    # Its texts in a TrueType font, so that a PDF of its drawing carries them as text.
    fonts = [element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
             font_record(0x31, TEXT_TRUETYPE, "DejaVu Sans")]
    geometry_folder(f"{tmp}/dims_linear.dgn", False, graphic=dims_gen.linear_records(element_record, display_record),
                    header_fields=plain_text, fonts=fonts)
    pack_folder(f"{tmp}/dims_linear.dgn", f"{out}/dims_linear.dgn")
    # dims_linear_hostile.dgn: linear dimensions whose points, sizes, texts, leaders and options a
    # drawing must survive.
    geometry_folder(f"{tmp}/dims_linear_hostile.dgn", False,
                    graphic=dims_gen.linear_hostile_records(element_record, display_record), header_fields=plain_text)
    pack_folder(f"{tmp}/dims_linear_hostile.dgn", f"{out}/dims_linear_hostile.dgn")
    dims_proxy_gen.make(out, tmp, sys.modules[__name__])
    # Radius, diameter and centre-mark; ordinate, note and label-line; angular dimensions.
    for kind_gen in (dims_radial_gen, dims_ordinate_gen, dims_angular_gen, dims_dual_gen):
        kind_gen.make(out, tmp, sys.modules[__name__])


def make_bench_load(out, megabytes):
    """A design of about `megabytes` MB stored for load benchmarks: the loadable design's streams,
    then element chunks of 2D lines, each with a 3,008-byte linkage of random bytes (which do not
    compress), 60 records a chunk. Writes out/bench_load.dgn and out/bench_load.streams, one line
    per stream: its path and the length of its stored prefix, or -1 when it is not compressed."""
    tmp = tempfile.mkdtemp()
    try:
        root = f"{tmp}/bench"
        load_folder(root)
        streams = [("Dgn~H", 20), ("Dgn~S", -1), ("Dgn~Mf", 0), ("\x05SummaryInformation", -1),
                   ("Dgn^Nm/$1", 16), ("Dgn^Ix/Dgn~Mix", 0), ("Dgn-Md/#000000/Dgn~Mh", 0),
                   ("Dgn-Md/#000000/Dgn^G/$1", 16), ("Dgn-Md/#000000/Dgn^C/$1", 16)]
        body = struct.pack("<4d", 0.0, 0.0, 100.0, 50.0)
        disp = display_record(rng=(0, 0, 0, 100, 50, 0))
        chunk_bytes, handle, n = 0, 0x10000, 2
        while chunk_bytes < megabytes * 1000000:
            records = []
            for _ in range(60):
                # 3,008 bytes in the exponent form (94 x 32), which a word-form header cannot state.
                records.append(element_record(LINE, 0x1000, 64, handle, display=disp, body=body,
                                              linkages=struct.pack("<HH", 94 | 0x5000 | (4 << 8), 30001)
                                              + os.urandom(3004)))
                handle += 1
            data = records_chunk(n, records)
            write(f"{root}/Dgn-Md/#000000/Dgn^G/${n}", data)
            streams.append((f"Dgn-Md/#000000/Dgn^G/${n}", 16))
            chunk_bytes += len(data)
            n += 1
        os.makedirs(out, exist_ok=True)
        pack_folder(root, f"{out}/bench_load.dgn")
        with open(f"{out}/bench_load.streams", "w") as f:
            for path, header in streams:
                f.write(f"{path} {header}\n")
    finally:
        shutil.rmtree(tmp)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--bench-load":
        make_bench_load(sys.argv[3], int(sys.argv[2]))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--sample":
        import export_gen
        export_gen.make_sample(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        make_design(out, tmp)
        make_records(out, tmp)
        make_complex(out, tmp)
        make_levels(out, tmp)
        make_views(out, tmp)
        make_attributes(out, tmp)

        make_linkages(out, tmp)
        make_models(out, tmp)
        make_model_handles(out, tmp)
        make_load(out, tmp)
        make_texts(out, tmp)
        make_text_drawing(out, tmp)
        make_text_nodes(out, tmp)
        # Before the geometry designs: its large blocks are back with the system when their
        # million-vertex line string raises the peak.
        make_gradients(out, tmp)
        make_geometry(out, tmp)
        make_arcs(out, tmp)
        make_cells(out, tmp)
        make_cells_draw(out, tmp)
        bspline_gen.make_bsplines(sys.modules[__name__], out, tmp)
        bspline_surface_designs.make_surfaces(sys.modules[__name__], out, tmp)
        solids_gen.make_solids(sys.modules[__name__], out, tmp)
        light_gen.make_lights(sys.modules[__name__], out, tmp)
        refs_gen.make_references(out, tmp, sys.modules[__name__])
        make_dimensions(out, tmp)
        linestyle_gen.make_styled(out, tmp)
        shcells_gen.make(out, tmp, sys.modules[__name__])
        make_variants(out, tmp)
        make_sizes(out, tmp)
        make_big(out, tmp)
        mesh_gen.make_meshes(out, tmp)
        dwg_hatch_gen.make(out, tmp, sys.modules[__name__])
        material_designs.make_materials(out, tmp)
    finally:
        shutil.rmtree(tmp)
    make_v4(out)
    make_corrupt(out)


if __name__ == "__main__":
    main()
