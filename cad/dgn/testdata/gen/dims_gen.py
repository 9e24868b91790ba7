"""Dimension records for the V8 fixture generator: one dimension of every kind (2D and 3D), with
points and their texts, option blocks of every known type and unknown kept blocks, kept bits, and
dimension linkages. The tables below are what the tests compare dgn-inspect's decoding with."""

import struct

KINDS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50, 51, 52, 53]
KIND_CLASSES = {
    1: "OdDgDimSizeArrow", 2: "OdDgDimSizeStroke", 3: "OdDgDimSingleLocation", 4: "OdDgDimStackedLocation",
    5: "OdDgDimAngleSize", 6: "OdDgDimArcSize", 7: "OdDgDimAngleLocation", 8: "OdDgDimArcLocation",
    9: "OdDgDimAngleLines", 11: "OdDgDimRadius", 12: "OdDgDimDiameter", 13: "OdDgDimDiameterParallel",
    14: "OdDgDimDiameterPerpendicular", 15: "OdDgDimCustomLinear", 16: "OdDgDimOrdinate",
    17: "OdDgDimRadiusExtended", 18: "OdDgDimDiameterExtended", 19: "OdDgDimCenter", 50: "OdDgDimAngleAxisX",
    51: "OdDgDimAngleAxisY", 52: "OdDgDimLabelLine", 53: "OdDgDimNote",
}
OPTION_CLASSES = {
    1: "OdDgDimOptionTolerance", 2: "OdDgDimOptionTerminators", 3: "OdDgDimOptionPrefixSymbol",
    4: "OdDgDimOptionSuffixSymbol", 7: "OdDgDimOptionDiameterSymbol", 8: "OdDgDimOptionPrefixSuffix",
    9: "OdDgDimOptionPrimaryUnits", 10: "OdDgDimOptionSecondaryUnits", 11: "OdDgDimOptionTerminatorSymbology",
    12: "OdDgDimOptionView", 13: "OdDgDimOptionPrimaryAltFormat", 14: "OdDgDimOptionOffset",
    15: "OdDgDimOptionSecondaryAltFormat", 16: "OdDgDimOptionAltPrefixSeparator",
    17: "OdDgDimOptionAltSuffixSeparator", 18: "OdDgDimOptionProxyCell",
}
WRITE_ORDER = [1, 12, 13, 15, 8, 18, 14, 3, 4, 7, 16, 17, 2, 11, 9, 10]
LENGTH_BYTES = {1: 32, 2: 24, 3: 4, 4: 4, 7: 4, 8: 8, 9: 28, 10: 28, 11: 10, 12: 20, 13: 8, 14: 3, 15: 8, 16: 4,
                17: 4, 18: 56}
DIMENSION = 33
DIM_HANDLE = 0x5100


def option_body(type_, seed):
    """The body of a known option block, its values drawn from the seed."""
    s = seed
    if type_ == 1:
        return struct.pack("<Hi6d4H", 0x0009 | 0x40, 3 + s, 0.75 * (s + 1), 1.5, -0.25, 0.5, 0.5, 0.75, 0xB1, 0x28,
                           0x29, 0x1234)
    if type_ == 2:
        # Arrow: a symbol of font 5 and character 65 with bits 48-63 set; stroke a cell handle.
        return struct.pack("<Hi4Qd", 0o1021 | (1 << 12), 77, 0xBEEF004100000005, 0x5001 + s, 0x5002, 0x5003, 2.5)
    if type_ in (3, 4, 7, 16, 17):
        return struct.pack("<Hi", 0x2300 + type_, 10 + type_)
    if type_ == 8:
        return struct.pack("<7H", 0x7777, 0x28, 0x29, 3, 4, 5, 6)
    if type_ in (9, 10):
        return struct.pack("<HIIid4d", 1 | 0x80, 9 | 0x100, 0x12 | 0x200, -5, 0.125 * type_, 10000.0, 3048.0,
                           10000.0, 254.0)
    if type_ == 11:
        return struct.pack("<hIiii", 0, 5 | 0x10, 2, 3, 4)
    if type_ == 12:
        return struct.pack("<3h4d", 1, -2, 3, 0.5, 0.5, -0.5, 0.5)
    if type_ in (13, 15):
        return struct.pack("<Hid", 0x8302 if type_ == 13 else 0x2B04, 9, 0.001 * type_)
    if type_ == 14:
        return struct.pack("<hH", -7, 0x1000 | (2 << 9) | (1 << 8) | (2 << 4) | 1)
    if type_ == 18:
        return struct.pack("<3h3d9dH3h", 1, 2, 3, 10.0, 20.0, 30.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xABCD, 4, 5, 6)
    raise ValueError(type_)


def option_block(type_, seed=0):
    body = option_body(type_, seed)
    assert len(body) == LENGTH_BYTES[type_] * 2 - 2, (type_, len(body))
    return bytes([LENGTH_BYTES[type_], type_]) + body


def kept_block(type_, data):
    assert len(data) % 2 == 0
    return bytes([(len(data) // 2 + 1) & 0xFF, type_]) + data


def fixed_part(kind, points, options, is3d, version=11, **given):
    f = dict(style=0, textstyle=0, reserved1=-17, scale=1.0, reserved2=0x01020304, version=version, kind=kind,
             selector=kind % 8, reservedbyte=0xA5, aux=-3, altstyle=2, altweight=3, altcolor=4, lengthx=1.25,
             lengthy=2.5, font=7, overridecolor=5, overrideweight=2, overrideflags=0x80000003,
             placement=(65 << 8) | 3, flagsa=0x10D | (0x80 if kind % 2 else 0), reservedshort=0xBEEF,
             geometry=[float(i + kind) for i in range(9)], flagsb=0x00F0 | 0x40000000,
             flagsc=0x00C01249 | (kind << 24 & 0xFC000000),
             rotation=[0.5, 0.5, -0.5, 0.5] if is3d else [0.0, -1.0, 1.0, 0.0])
    f.update(given)
    f["points"], f["options"] = points, options
    return f


def pack_fixed(f):
    return struct.pack("<QIidiBBBBBBhiiiddIIIIHIH9dII4d", f["style"], f["textstyle"], f["reserved1"], f["scale"],
                       f["reserved2"], f["version"], f["kind"], f["selector"], f["points"], f["options"],
                       f["reservedbyte"], f["aux"], f["altstyle"], f["altweight"], f["altcolor"], f["lengthx"],
                       f["lengthy"], f["font"], f["overridecolor"], f["overrideweight"], f["overrideflags"],
                       f["placement"], f["flagsa"], f["reservedshort"], *f["geometry"], f["flagsb"], f["flagsc"],
                       *f["rotation"])


def dimension_body(kind, points, options, is3d, **given):
    """points: (location, a, b, flags, value, texts {n: str}); options: block bytes in order.
    The texts are laid out as the writer lays them: point order, text 1 first."""
    text_area = b""
    packed = b""
    for loc, a, b, flags, value, texts in points:
        flags = (flags & ~0x3F00) | sum(1 << (7 + n) for n in texts)
        offset = len(text_area) if texts else 0xFFFF
        for n in sorted(texts):
            text_area += texts[n].encode("latin-1") + b"\0"
        packed += struct.pack("<3dddHHi", *loc, a, b, offset, flags, value)
    body = pack_fixed(fixed_part(kind, len(points), len(options), is3d, **given)) + packed + b"".join(options)
    body += text_area
    if len(body) % 2:
        body += b"\0"
    return body


def kind_points(kind, is3d):
    """Two to four points; the first carries texts 1 and 3, the last text 6; bit 15 kept."""
    n = 2 + kind % 3
    pts = []
    for i in range(n):
        loc = (100.0 * i + kind, 50.0 * i, (10.0 * i) if is3d else 0.0)
        texts = {}
        if i == 0:
            texts = {1: "%d.50" % kind, 3: "above"}
        if i == n - 1 and kind % 2:
            texts = {6: "R%d" % (kind * 3)}
        flags = (i & 1) | ((i % 4) << 1) | (0x8000 if i == 1 else 0) | (0x4000 if kind % 5 == 0 else 0)
        # No -0.0: the element filer reads a zero exponent as +0.0.
        pts.append((loc, 0.5 * i, -0.25 * i if i else 0.0, flags, (kind << 16) | i, texts))
    return pts


def kind_options(kind):
    """A window of the known types (in write order) and, for some kinds, kept unknown blocks."""
    types = [WRITE_ORDER[(kind + k) % 16] for k in range(1 + kind % 5)]
    types = [t for t in WRITE_ORDER if t in types]
    blocks = [option_block(t, kind) for t in types]
    if kind % 3 == 0:
        blocks.append(kept_block(5, b"\x01\x02\x03\x04"))
    if kind % 4 == 1:
        blocks.append(kept_block(40, bytes(range(10))))
    return types, blocks


def dimension_cases(is3d):
    """Per kind: (kind, points, option types, option blocks, body)."""
    cases = []
    for kind in KINDS:
        pts = kind_points(kind, is3d)
        types, blocks = kind_options(kind)
        cases.append((kind, pts, types, blocks, dimension_body(kind, pts, blocks, is3d)))
    # Every known type in one dimension, the sixteen in write order.
    all_blocks = [option_block(t, 99) for t in WRITE_ORDER] + [kept_block(6, b"\xAA" * 6)]
    pts = kind_points(15, is3d)
    cases.append((15, pts, list(WRITE_ORDER), all_blocks, dimension_body(15, pts, all_blocks, is3d)))
    return cases


def dimension_records(make_record, display_record, linkages_for, is3d):
    """The dimension records of dimension_cases, through make_v8's packers."""
    out = []
    for i, (kind, pts, _, _, body) in enumerate(dimension_cases(is3d)):
        disp = display_record(props=3 | (0x0800 if is3d else 0), color=kind,
                              rng=(0, 0, 0, 1000, 1000, 1000 if is3d else 0))
        # The low byte of the level word is the record's subtype, the kind.
        out.append(make_record(DIMENSION, 0x1000, kind, DIM_HANDLE + i, display=disp, body=body,
                               linkages=linkages_for(i)))
    return out


def g(v):
    return "%.17g" % v


def linkage_block(data):
    """A 22238 user-data linkage of `data` in the word form."""
    assert len(data) % 2 == 0
    return struct.pack("<HH", ((len(data) + 2) // 2) | 0x1000, 22238) + data


# (data, what dgn-inspect prints) of each dimension linkage type, in the layout the reader reads.
def _info(presence, fields):
    body = b""
    count = 0
    for bit in range(32):
        if presence >> bit & 1 and bit in fields:  # bits 17 and 25 carry no field: kept
            fmt = fields[bit][0]
            body += struct.pack("<" + fmt, fields[bit][1])
            count += struct.calcsize(fmt)
    pad = {4: 4, 2: 2}.get(count % 8, 0)
    data = struct.pack("<HHII", 6, count, 0x55, presence) + body + bytes(pad)
    text = "dimension_type=6 presence=0x%x fields=%s" % (
        presence, ",".join("%d:%s" % (bit, g(v) if f == "d" else v) for bit, (f, v) in sorted(fields.items())))
    return data, text


ATTRIBUTE_RECORD = struct.pack("<HH", 0x1007, 32980) + bytes(12)
LINKAGES = [
    (struct.pack("<HHIIdH", 0, 0x1111, 0x22222222, 6, 2.5, 7), "dimension_type=0 presence=0x6 a=2.5 b=7 c=-"),
    (struct.pack("<HHIIdHd", 0, 0, 0, 0xE, 1.0, 3, 0.125), "dimension_type=0 presence=0xe a=1 b=3 c=0.125"),
    (struct.pack("<HHIIdI", 1, 0, 9, 3, -4.5, 77), "dimension_type=1 presence=0x3 a=-4.5 b=77"),
    (struct.pack("<HI3Id", 2, 0x1E, 5, 6, 7, 8.5), "dimension_type=2 presence=0x1e a=5 b=6 c=7 d=8.5"),
    (struct.pack("<HHI", 3, 0, 0x2A), "dimension_type=3 word=0x2a segment_flags=1,0,1,0,1"),
    (struct.pack("<HHIIhI2d4d", 5, 0, 11, 12, 8 * 4, 13, 1.5, -2.5, 0.5, 1.0, 2.0, 3.0) + b"12.5"
     + struct.pack("<H", 24) + ATTRIBUTE_RECORD + struct.pack("<H", 4),
     'dimension_type=5 words=11,12,13 point=1.5,-2.5 values=0.5,1,2,3 string="12.5" attributes=16 number=4'),
    _info(0x21, {0: ("H", 5), 5: ("H", 0x8001)}),
    _info(0x20F0045, {0: ("H", 1), 2: ("d", 0.25), 6: ("d", 1.0), 16: ("d", 3.5), 18: ("d", 2.0), 19: ("I", 0xABCDEF)}),
]


def dimension_linkage_table(index):
    """The (data, printed fields) of the index-th dimension's linkages: one or two of the table."""
    first = LINKAGES[index % len(LINKAGES)]
    return [first] + ([LINKAGES[(index + 3) % len(LINKAGES)]] if index % 2 else [])


def dimension_linkages(index):
    return b"".join(linkage_block(data) for data, _ in dimension_linkage_table(index))


def hostile_bodies():
    """(name, body) of dimension bodies that do not hold together; each must come back byte for
    byte."""
    kind = 1
    pts = kind_points(kind, False)
    _, blocks = kind_options(kind)
    good = dimension_body(kind, pts, blocks, False)
    out = []
    b = bytearray(good)
    b[31] = 255  # 255 points over the bytes of 3
    out.append(("points", bytes(b)))
    b = bytearray(good)
    b[32] = 200  # option frames past the record
    out.append(("frames", bytes(b)))
    b = bytearray(good)
    struct.pack_into("<H", b, 200 + 40, 0x7000)  # a text offset past the text area
    out.append(("offset", bytes(b)))
    b = bytearray(good[:200 + 48 * len(pts)] + bytes([0, 1]) + good[200 + 48 * len(pts) + 2:])
    out.append(("zero-length block", bytes(b)))  # length byte 0 on a known type: 510 bytes asked
    b = bytearray(good[:200])
    out.append(("fixed part only, counts kept", bytes(b)))
    return out


def hostile_records(make_record, display_record):
    out = []
    for i, (_, body) in enumerate(hostile_bodies()):
        disp = display_record(props=3, rng=(0, 0, 0, 10, 10, 0))
        out.append(make_record(DIMENSION, 0x1000, 1, DIM_HANDLE + 0x100 + i, display=disp, body=body))
    return out
