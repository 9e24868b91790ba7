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


# ---- dimension texts: linear dimensions whose tolerances, limits and formats differ ----

UORS = 10000.0  # per master unit (m) of the geometry model
TEXT_HANDLE = 0x5400
ONE_UNIT_CLASSES = {4: "simple", 5: "equal", 6: "stacked", 7: "limit"}


def tolerance_block(upper, lower, stack_equal=False, show_zero_sign=False, prefix=0, suffix=0, sign=0):
    """A tolerance option in master units (written in UORs): tolerance text 0.75 x 1."""
    flags = (1 if stack_equal else 0) | (8 if show_zero_sign else 0)
    body = struct.pack("<Hi6d4H", flags, 0, 0.75 * UORS, 1.0 * UORS, lower * UORS, upper * UORS, 0.5 * UORS,
                       0.25 * UORS, sign, prefix, suffix, 0)
    return bytes([LENGTH_BYTES[1], 1]) + body


def alternate_block(threshold, precision, greater=True, or_equal=False):
    word = precision | (0x1000 if or_equal else 0) | (0x4000 if greater else 0)
    return bytes([LENGTH_BYTES[13], 13]) + struct.pack("<Hid", word, 0, threshold * UORS)


def prefix_suffix_block(prefix, suffix):
    return bytes([LENGTH_BYTES[8], 8]) + struct.pack("<7H", 0, ord(prefix), ord(suffix), 0, 0, 0, 0)


def _decimals(value, digits, comma=False, grouping=False):
    """Python's own formatting of a decimal value: %-style digits, trailing zeros dropped."""
    text = ("{:,.%df}" % digits).format(value) if grouping else "%.*f" % (digits, value)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    if comma:
        text = text.translate(str.maketrans(",.", ".,"))
    return text


def _signed(text, value):
    return ("+" if value > 0 else "") + text


# (name, value in m, accuracy, flags of the value format, first flag word bits, symbol codes
# (prefix, suffix), option blocks, primary text or None, what dgn-inspect prints after value=)
def text_cases():
    from fractions import Fraction
    lz = 1 << 3  # leading zero
    half = Fraction(1, 2)
    return [
        ("decimals", 12.3456, 130, 0, lz, (0, 0), [], None,
         'value="%s"' % _decimals(12.3456, 2)),
        ("symbols and characters", 25.0, 129, 0, lz, (1, 2), [prefix_suffix_block("<", ">")], None,
         'value="%%c<' + _decimals(25.0, 1) + '>R"'),
        ("equal tolerance", 7.5, 130, 0, lz, (0, 0), [tolerance_block(0.05, 0.05)], None,
         'value="%s" tolerance="%%%%p%s"' % (_decimals(7.5, 2), _decimals(0.05, 2))),
        ("stacked tolerance", 10.0, 129, 0, lz, (0, 4), [tolerance_block(0.1, 0.2, prefix=ord("("), suffix=ord(")"))],
         None, 'value="%s" upper="%s" lower="-%s" prefix="(" suffix=")" symbol="SR"'
         % (_decimals(10.0, 1), _signed(_decimals(0.1, 1), 0.1), _decimals(0.2, 1))),
        ("stacked zero lower with its sign", 10.0, 129, 0, lz, (0, 0),
         [tolerance_block(0.1, 0.0, show_zero_sign=True)], None,
         'value="10" upper="+0.1" lower="-0" prefix="" suffix="" symbol=""'),
        ("limits", 10.0, 129, 0, lz | (1 << 8), (5, 0), [tolerance_block(0.1, 0.2)], None,
         'upper="%s" lower="%s" prefix="S%%%%c" suffix=""' % (_decimals(10.0 + 0.1, 1), _decimals(10.0 - 0.2, 1))),
        ("alternate format above the threshold", 12.25, 130, 0, lz, (0, 0), [alternate_block(10.0, 0)], None,
         'value="%.0f"' % 12.25),
        ("alternate format below the threshold", 3.25, 130, 0, lz, (0, 0), [alternate_block(10.0, 0)], None,
         'value="%s"' % _decimals(3.25, 2)),
        ("stacked fraction", 3.5, 2, 0, lz, (0, 0), [], None,
         'value="3{%d/%d}"' % (half.numerator, half.denominator)),
        ("inline fraction", 3.5, 2, 0, lz | (1 << 20), (0, 0), [], None,
         'value="3 %d/%d"' % (half.numerator, half.denominator)),
        ("grouping and decimal comma", 1234567.5, 129, (1 << 8) | (1 << 15), lz | (1 << 27), (0, 0), [], None,
         'value="%s"' % _decimals(1234567.5, 1, comma=True, grouping=True)),
        ("primary text", 12.3456, 130, 0, lz, (0, 0), [], "<*> about",
         'value="<%s> about"' % _decimals(12.3456, 2)),
    ]


def text_class(blocks, first_flags):
    """The class the text factory picks for a linear dimension: its usable tolerance decides."""
    tol = [b for b in blocks if b[1] == 1]
    if not tol:
        return 4
    _, _, _, _, lower, upper, _, _, _, _, _, _ = struct.unpack("<Hi6d4H", tol[0][2:])
    flags = struct.unpack("<H", tol[0][2:4])[0]
    if first_flags & (1 << 8):
        return 7
    if flags & 1 or abs(upper - lower) > 1e-10:
        return 6
    return 5 if abs(upper) > 1e-10 else 4


def text_records(make_record, display_record):
    out = []
    for i, (_, value, accuracy, format_flags, first_flags, (pre, suf), blocks, primary, _) in enumerate(text_cases()):
        texts = {1: primary} if primary else {}
        pts = [((0.0, 0.0, 0.0), 0.0, 0.0, 0, 0, texts), ((value * UORS, 0.0, 0.0), 0.0, 0.0, 0, 0, {})]
        body = dimension_body(1, pts, blocks, False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0,
                              altweight=0, altcolor=0, lengthx=1.5 * UORS, lengthy=2.0 * UORS, font=0,
                              overridecolor=0, overrideweight=0, overrideflags=0,
                              placement=(accuracy << 8) | accuracy, flagsa=format_flags, reservedbyte=0,
                              reservedshort=0, geometry=[0.0] * 9, flagsb=first_flags,
                              flagsc=(pre << 12) | (suf << 16), rotation=[1.0, 0.0, 0.0, 1.0])
        disp = display_record(props=3, rng=(0, 0, 0, int(value * UORS) + 1, 1000, 0))
        out.append(make_record(DIMENSION, 0x1000, 1, TEXT_HANDLE + i, display=disp, body=body))
    return out


def text_lines():
    """What dgn-inspect dimensions prints for each text dimension's one segment."""
    return ["  text segment=0 kind=%d value=%s %s" % (text_class(blocks, first), g(value), want)
            for _, value, _, _, first, _, blocks, _, want in text_cases()]


# ---- dims_linear.dgn: linear dimensions of each mode, terminator and leader ----

LINEAR_HANDLE = 0x5600


def _turn(degrees):
    """The 2D rotation of a dimension turned anticlockwise by `degrees`, row by row."""
    import math
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [c, -s, s, c]


def _terminators(first, start, end, joint):
    return first | start << 3 | end << 6 | joint << 9


def _offset_block(leader_kind, terminator=1, elbow=True, alignment=0):
    """An offset option: leader kind, its terminator, elbow and alignment."""
    word = terminator | leader_kind << 4 | (1 << 8 if elbow else 0) | alignment << 9
    return bytes([LENGTH_BYTES[14], 14]) + struct.pack("<hH", 0, word)


def linear_cases():
    """(name, kind, points [(x, y, firstOffset, secondOffset, flags)] in master units, option blocks,
    first flag word, second flag word, rotation in degrees, sizes s0-s8 in master units)."""
    sizes = [0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 0.0]
    arrows = _terminators(1, 1, 1, 0)
    # Justification in bits 6-7 of a point's flags: 1 left, 2 centre, 3 right; 0 keeps the text at
    # its stored offsets (the leader cases).
    left, centre, right = 1 << 6, 2 << 6, 3 << 6
    chain = [(0, 0, 10, 0, 0), (40, 0, 0, 0, centre), (100, 0, 0, 0, centre)]
    return [
        ("size arrow chain", 1, chain, [], 0, arrows, 0, sizes),
        ("size stroke", 2, chain[:2], [], 0, _terminators(2, 2, 2, 0), 0, sizes),
        ("single location", 3, chain, [], 0, arrows, 0, sizes),
        ("stacked location", 4, chain, [], 0, arrows | 1 << 15, 0, sizes),
        ("custom linear turned 30 degrees", 15, [(0, 0, 8, 0, 0), (50, 20, 0, 0, centre)], [], 0, arrows, 30, sizes),
        ("horizontal text turned 60 degrees", 1, [(0, 0, 8, 0, 0), (30, 40, 0, 0, centre)], [], 1 << 10, arrows, 60,
         sizes),
        ("vertical text", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, centre)], [], 0, arrows | 1 << 24, 0, sizes),
        ("fixed extension lines", 1, [(0, 0, 12, 0, 0), (30, -6, 0, 0, left)], [], 0, arrows, 0,
         [-2.0, 1.0] + sizes[2:]),
        ("terminators origin, dot, stroke, arrow", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, right), (70, 0, 0, 0, centre)], [],
         0, _terminators(3, 2, 1, 4), 0, sizes),
        ("short segment stacks", 1, [(0, 0, 10, 0, 0), (40, 0, 0, 0, centre), (42, 0, 0, 0, centre)], [], 0, arrows, 0,
         sizes[:7] + [4.0, 0.0]),
    ] + [
        ("leader kind %d" % kind, 1, [(0, 0, 10, 0, 0), (30, 0, 12, 8, 0)], [_offset_block(kind)], 0, arrows, 0,
         sizes)
        for kind in (1, 2, 3)
    ]


def linear_values():
    """Each linear case's segment values as its texts show them (accuracy 130: two decimals, trailing
    zeros dropped): the points' distance along the dimension's turned x axis, from the segment's
    first point in size mode and from point 0 in location mode (single and stacked locations)."""
    import math
    out = []
    for _, kind, points, _, _, second, degrees, _ in linear_cases():
        x = (math.cos(math.radians(degrees)), math.sin(math.radians(degrees)))
        location = kind in (3, 4) or second & (1 << 15)
        along = [p[0] * x[0] + p[1] * x[1] for p in points]
        out.append([_decimals(abs(along[i] - along[0 if location else i - 1]), 2) for i in range(1, len(points))])
    return out


def linear_records(make_record, display_record):
    out = []
    for i, (_, kind, points, blocks, first, second, degrees, sizes) in enumerate(linear_cases()):
        # Each case in its own cell of a grid so that a drawing of the design can be read.
        ox, oy = (i % 3) * 140.0, -(i // 3) * 70.0
        pts = [(((x + ox) * UORS, (y + oy) * UORS, 0.0), a * UORS, b * UORS, flags, 0, {})
               for x, y, a, b, flags in points]
        body = dimension_body(kind, pts, blocks, False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0,
                              altweight=0, altcolor=0, lengthx=1.5 * UORS, lengthy=2.0 * UORS, font=1024,
                              overridecolor=0, overrideweight=0, overrideflags=0, placement=(130 << 8) | 130,
                              flagsa=0, reservedbyte=0, reservedshort=0, geometry=[s * UORS for s in sizes],
                              flagsb=first, flagsc=second, rotation=_turn(degrees))
        lo = (int((ox - 100) * UORS), int((oy - 100) * UORS), 0)
        hi = (int((ox + 200) * UORS), int((oy + 200) * UORS), 0)
        disp = display_record(props=3, rng=lo + hi)
        out.append(make_record(DIMENSION, 0x1000, kind, LINEAR_HANDLE + i, display=disp, body=body))
    return out


# ---- dims_linear_hostile.dgn: linear dimensions that a drawing must survive ----

LINEAR_HOSTILE_HANDLE = 0x5700


def _terminators_block(kinds, values, scale):
    """A terminators option: the form of arrow, stroke, origin and dot (0 built in, 1 a character,
    2 a fitted cell, 3 a cell at `scale`), and each one's font and character or cell handle."""
    word = sum(k << 3 * i for i, k in enumerate(kinds))
    return bytes([LENGTH_BYTES[2], 2]) + struct.pack("<Hi4Qd", word, 0, *values, scale)


def linear_hostile_cases():
    """(name, kind, points [(x, y, firstOffset, secondOffset, flags)] in master units, option blocks,
    first flag word, second flag word, rotation (row by row), sizes s0-s8 in master units, text size
    (width, height) in master units, primary text of point 0 or None). Each draws finite lines or is
    skipped with its handle told."""
    nan, inf = float("nan"), float("inf")
    sizes = [0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 0.0]
    arrows = _terminators(1, 1, 1, 0)
    plain = _turn(0)
    text = (1.5, 2.0)
    # 255 points 0.01 apart: every segment too short for its text.
    crowd = [(0, 0, 10, 0, 0)] + [(0.01 * i, 0, 0, 0, 0) for i in range(1, 255)]
    return [
        ("coincident points", 1, [(5, 5, 10, 0, 0)] * 3, [], 0, arrows, plain, sizes, text, None),
        ("coincident points of a location", 3, [(5, 5, 0, 0, 0)] * 3, [], 0, arrows, plain, sizes, text, None),
        ("a NaN point", 1, [(0, 0, 10, 0, 0), (nan, 5, 0, 0, 0), (40, 0, 0, 0, 0)], [], 0, arrows, plain, sizes,
         text, None),
        ("an infinite point", 2, [(0, 0, 10, 0, 0), (inf, 0, 0, 0, 0), (40, -inf, 0, 0, 0)], [], 0, arrows, plain,
         sizes, text, None),
        ("NaN offsets with a leader", 1, [(0, 0, nan, 0, 0), (30, 0, nan, nan, 0)], [_offset_block(3)], 0, arrows,
         plain, sizes, text, None),
        ("255 points stacked", 4, crowd, [], 0, arrows | 1 << 15, plain, sizes, text, None),
        ("255 points of a size chain", 1, crowd, [], 0, arrows, plain, sizes, text, None),
        # Letters a million metres high on a segment of 30 m, and a primary text of 200 letters.
        ("a text wider than the page", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, arrows, plain, sizes,
         (1.5e6, 2.0e6), None),
        ("a primary text of 200 letters", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, arrows, plain, sizes,
         text, "<*>" + "W" * 200),
    ] + [
        # The text's point on the middle of the dimension line: a leader of (almost) no length.
        ("a leader of length 0, kind %d" % kind, 1, [(0, 0, 10, 0, 0), (40, 0, 20, 3e-10, 0)], [_offset_block(kind)],
         0, arrows, plain, sizes, text, None)
        for kind in (1, 2, 3)
    ] + [
        ("a leader of length 0 without an elbow", 1, [(0, 0, 10, 0, 0), (40, 0, 20, 3e-10, 0)],
         [_offset_block(3, elbow=False)], 0, arrows, plain, sizes, text, None),
        ("sizes that are no number", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, arrows, plain, [nan] * 9, text,
         None),
        ("infinite sizes", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, arrows, plain, [inf, -inf] * 4 + [inf],
         text, None),
        ("terminators of size 0", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, _terminators(4, 3, 2, 1), plain,
         sizes[:4] + [0.0, 0.0] + sizes[6:], text, None),
        ("a text of size 0 and NaN", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0)], [], 0, arrows, plain, sizes, (0.0, nan),
         None),
        ("a rotation that is no number", 15, [(0, 0, 8, 0, 0), (50, 20, 0, 0, 0)], [], 0, arrows, [nan] * 4, sizes,
         text, None),
        ("a rotation of zeros", 15, [(0, 0, 8, 0, 0), (50, 20, 0, 0, 0)], [], 0, arrows, [0.0] * 4, sizes, text,
         None),
        # The arrow a character of a font the design lacks, the stroke a cell of a handle that is
        # not there, the origin a cell of the first dimension's handle at scale 1e308, the dot the
        # character 0xFFFF.
        ("terminators of the option that lead nowhere", 1, [(0, 0, 10, 0, 0), (30, 0, 0, 0, 0), (70, 0, 0, 0, 0)],
         [_terminators_block((1, 2, 3, 1), (99 | 0x41 << 32, 0x9999, LINEAR_HOSTILE_HANDLE, 0xFFFF << 32), 1e308)],
         0, _terminators(3, 2, 1, 4), plain, sizes, text, None),
    ]


def linear_hostile_records(make_record, display_record):
    out = []
    for i, (_, kind, points, blocks, first, second, rotation, sizes, (tw, th), primary) in enumerate(
            linear_hostile_cases()):
        ox, oy = (i % 4) * 140.0, -(i // 4) * 70.0
        pts = [(((x + ox) * UORS, (y + oy) * UORS, 0.0), a * UORS, b * UORS, flags, 0, {})
               for x, y, a, b, flags in points]
        if primary:
            pts[0] = pts[0][:5] + ({1: primary},)
        body = dimension_body(kind, pts, blocks, False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0,
                              altweight=0, altcolor=0, lengthx=tw * UORS, lengthy=th * UORS, font=0, overridecolor=0,
                              overrideweight=0, overrideflags=0, placement=(130 << 8) | 130, flagsa=0,
                              reservedbyte=0, reservedshort=0, geometry=[s * UORS for s in sizes], flagsb=first,
                              flagsc=second, rotation=rotation)
        lo = (int((ox - 100) * UORS), int((oy - 100) * UORS), 0)
        hi = (int((ox + 200) * UORS), int((oy + 200) * UORS), 0)
        disp = display_record(props=3, rng=lo + hi)
        out.append(make_record(DIMENSION, 0x1000, kind, LINEAR_HOSTILE_HANDLE + i, display=disp, body=body))
    return out


def write_text_designs(out, tmp, v8, designs, units=None):
    """Writes each (file name, graphic records, texts in TrueType) of designs into out, built in a
    folder of its own in tmp. Each keeps the active text settings a design keeps (no slant, font 3,
    10-unit letters, no parent); one with TrueType texts names DejaVu Sans in its font table, so
    that a PDF of its drawing carries them as text. units: the model's (master, sub, storage, UORs
    per storage unit), metres over millimetres in 10^4 UORs a metre unless given."""
    active = bytearray(192)
    struct.pack_into("<II2d", active, 0, 3, 0, 1e5, 1e5)
    plain_text = ((312, bytes(active)),)
    for name, records, truetype in designs:
        fonts = ()
        if truetype:
            fonts = [v8.element_record(96, 0x2400, 2, 0x30, count=1, body=b"\0" * 4),
                     v8.font_record(0x31, v8.TEXT_TRUETYPE, "DejaVu Sans")]
        extra = {} if units is None else {"units": units}
        v8.geometry_folder(f"{tmp}/{name}", False, graphic=records, header_fields=plain_text, fonts=fonts, **extra)
        v8.pack_folder(f"{tmp}/{name}", f"{out}/{name}")
