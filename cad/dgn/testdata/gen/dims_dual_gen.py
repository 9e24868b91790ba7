"""Dual-unit and multiline dimension designs, written with make_v8's record helpers (passed in as
`v8`).

dims_dual.dgn: linear and radial dimensions whose values show in metres above the separator line
and in feet and inches below it: simple, equal, stacked and limit texts, the second and third
prefix and suffix pairs, prefix and suffix symbols, alternate formats of either unit system.
dims_multiline.dgn: linear and angular dimensions whose texts are text items: several lines, line
breaks, "*" for the value, justification codes 7 and 13, small script and slant.
dims_dual_hostile.dgn: dual texts without their tolerance option, secondary ratios of 0 and NaN,
10^4 text items, items keyed past the segments, items of the most characters a record holds and a
line of 10^5 characters. Texts in DejaVu Sans, so that a PDF of a drawing carries them as text.

The case tables here are what the tool tests read: what each dimension measures and carries, from
which a test computes what its text shows."""

import math
import struct

import dims_gen

DUAL_HANDLE = 0x7700
MULTILINE_HANDLE = 0x7800
DUAL_HOSTILE_HANDLE = 0x7900

UORS = dims_gen.UORS  # per metre, the geometry model's master unit
TRUETYPE = 1024  # DejaVu Sans in the font table write_text_designs gives a TrueType design
SIZE_ARROW, RADIUS, DIAMETER, ANGLE_SIZE = 1, 11, 12, 5
SIZES = [0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 0.0]  # text lift 0.5: each row 0.5 off the line
ARROWS = dims_gen._terminators(1, 1, 1, 0)
CENTRE = 2 << 6  # a point's text justification: centred on its segment

# First flag word: dual units (bit 6), leading zeros of both unit systems (bits 3 and 23), the
# tolerance (7) and limit (8) flags.
DUAL, PRIMARY_ZERO, SECONDARY_ZERO, TOLERANCE, LIMIT = 1 << 6, 1 << 3, 1 << 23, 1 << 7, 1 << 8
FIRST = DUAL | PRIMARY_ZERO | SECONDARY_ZERO
# Value format: the secondary value in master and sub-units joined by "-" without labels (units
# mode 5: feet-inches); the primary in master units (mode 0).
SECONDARY_FEET_INCHES = 1 << 20 | 1 << 22
PRIMARY_ACCURACY, SECONDARY_ACCURACY = 130, 129  # two decimals (metres), one decimal (inches)


# ---- option blocks ----

def units_block(type_, master, sub):
    """A units option (9 primary, 10 secondary): master and sub-unit as (base, system, numerator,
    denominator), a unit's value in it being metres x numerator / denominator."""
    word = lambda u: u[0] | u[1] << 3  # noqa: E731
    body = struct.pack("<HIIid4d", 0, word(master), word(sub), 0, 0.0, master[2], master[3], sub[2], sub[3])
    return bytes([dims_gen.LENGTH_BYTES[type_], type_]) + body


METRES, MILLIMETRES = (1, 2, 1.0, 1.0), (1, 2, 1000.0, 1.0)
FEET, INCHES = (1, 1, 10000.0, 3048.0), (1, 1, 10000.0, 254.0)
PRIMARY_METRES = units_block(9, METRES, MILLIMETRES)
SECONDARY_FEET = units_block(10, FEET, INCHES)


def pairs_block(second=(0, 0), third=(0, 0), first=(0, 0)):
    """A prefix and suffix option: the first pair (one-unit texts), the second (the primary
    value of a dual text) and the third (its secondary value), each (prefix, suffix) characters."""
    chars = [ord(c) if c else 0 for pair in (first, second, third) for c in pair]
    return bytes([dims_gen.LENGTH_BYTES[8], 8]) + struct.pack("<7H", 0, *chars)


def alternate_block(type_, threshold, precision, greater=True):
    """An alternate format option (13 primary, 15 secondary): master units alone (format code 0)
    at `precision` past the threshold, given in the unit system's master units."""
    word = precision | (0x4000 if greater else 0)
    return bytes([dims_gen.LENGTH_BYTES[type_], type_]) + struct.pack("<Hid", word, 0, threshold * UORS)


def tolerance_block(upper, lower, stack_equal=False, prefix="", suffix=""):
    return dims_gen.tolerance_block(upper, lower, stack_equal, prefix=ord(prefix) if prefix else 0,
                                    suffix=ord(suffix) if suffix else 0)


# (name, kind, measure, what the text carries). The measure is a linear dimension's length or a
# radial one's radius (metres). What the text carries: equal=t (an equal tolerance), stacked=(upper,
# lower, prefix, suffix), limit=(upper, lower), pairs=(second, third, first) (prefix and suffix
# characters), alternates=(primary threshold in metres, secondary threshold in feet) (whole units
# past them), symbols=(prefix code, suffix code).
def dual_cases():
    return [
        ("simple", SIZE_ARROW, 10.0, {}),
        ("equal tolerance", SIZE_ARROW, 12.5, dict(equal=0.05)),
        ("stacked tolerance", SIZE_ARROW, 15.2, dict(stacked=(0.1, 0.2, "(", ")"))),
        ("limits", SIZE_ARROW, 20.0, dict(limit=(0.1, 0.2))),
        ("second and third pairs", SIZE_ARROW, 10.5, dict(pairs=(("<", ">"), ("[", "]"), ("{", "}")))),
        ("only the third pair", SIZE_ARROW, 11.0, dict(pairs=((None, None), ("[", "]"), (None, None)))),
        ("alternate formats past their thresholds", SIZE_ARROW, 12.25, dict(alternates=(10.0, 30.0))),
        ("alternate formats short of their thresholds", SIZE_ARROW, 3.3, dict(alternates=(10.0, 30.0))),
        ("a radius with its symbols", RADIUS, 8.5, dict(symbols=(2, 4))),
        ("a diameter with an equal tolerance and the diameter sign", DIAMETER, 6.0, dict(equal=0.05, symbols=(1, 0))),
    ]


def dual_blocks(carries):
    """The option blocks besides the two units options, and the first flag word's extra bits."""
    blocks, first = [], 0
    if "equal" in carries:
        blocks.append(tolerance_block(carries["equal"], carries["equal"]))
    if "stacked" in carries:
        upper, lower, prefix, suffix = carries["stacked"]
        blocks.append(tolerance_block(upper, lower, prefix=prefix, suffix=suffix))
    if "limit" in carries:
        blocks.append(tolerance_block(*carries["limit"]))
        first |= LIMIT
    if "pairs" in carries:
        second, third, one = carries["pairs"]
        blocks.append(pairs_block(second, third, one))
    if "alternates" in carries:
        primary, secondary = carries["alternates"]
        blocks += [alternate_block(13, primary, 0), alternate_block(15, secondary, 0)]
    return blocks, first


def dual_points(kind, measure):
    """A linear dimension's two points (its line 8 m above them, the text centred), or a radial
    one's centre, point on the circle and text place."""
    if kind == SIZE_ARROW:
        return [(0, 0, 8, 0), (measure, 0, 0, CENTRE)]
    return [(0, 0, 0), (measure, 0, 0), (measure + 6, 8, 0)]


def cell_origin(i, columns=4):
    return (i % columns) * 60.0, -(i // columns) * 50.0


def dimension_record(v8, handle, kind, points, blocks, first, second, value_flags=0, placement=None,
                     text=(1.5, 2.0), font=TRUETYPE, linkages=b"", header=0, level=None, uors=UORS):
    """A dimension of points [(x, y, flags)] or [(x, y, first offset, flags)] in metres, its
    option blocks and flag words, its texts `text` (width, height) in metres, on `level` (by
    default the level numbered as its kind), `uors` to a master unit."""
    UORS = uors  # noqa: N806
    points = [p if len(p) == 4 else (p[0], p[1], 0.0, p[2]) for p in points]
    pts = [((x * UORS, y * UORS, 0.0), a * UORS, 0.0, flags, 0, {}) for x, y, a, flags in points]
    if placement is None:
        placement = PRIMARY_ACCURACY << 8 | SECONDARY_ACCURACY
    body = dims_gen.dimension_body(kind, pts, blocks, False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0,
                                   altweight=0, altcolor=0, lengthx=text[0] * UORS, lengthy=text[1] * UORS, font=font,
                                   overridecolor=0, overrideweight=0, overrideflags=0, placement=placement,
                                   flagsa=value_flags, reservedbyte=0, reservedshort=0,
                                   geometry=[s * UORS for s in SIZES], flagsb=first, flagsc=second,
                                   rotation=[1.0, 0.0, 0.0, 1.0])
    finite = [c for x, y, _, _ in points for c in (x, y) if math.isfinite(c) and abs(c) < 1e6] or [0.0]
    lo = (int((min(finite) - 40) * UORS), int((min(finite) - 40) * UORS), 0)
    hi = (int((max(finite) + 40) * UORS), int((max(finite) + 40) * UORS), 0)
    disp = v8.display_record(props=3, rng=lo + hi)
    return v8.element_record(dims_gen.DIMENSION, 0x1000 | header, kind if level is None else level, handle,
                             display=disp, body=body, linkages=linkages)


def dual_records(v8):
    out = []
    for i, (_, kind, measure, carries) in enumerate(dual_cases()):
        ox, oy = cell_origin(i)
        moved = [(p[0] + ox, p[1] + oy) + tuple(p[2:]) for p in dual_points(kind, measure)]
        blocks, first = dual_blocks(carries)
        # Blocks in the order the writer writes them: tolerance, alternates, pairs, then units.
        ordered = sorted(blocks + [PRIMARY_METRES, SECONDARY_FEET], key=lambda b: dims_gen.WRITE_ORDER.index(b[1]))
        pre, suf = carries.get("symbols", (0, 0))
        # On level 1, whose number is no dimension's kind but the size arrow's: the kind is the
        # record's own.
        out.append(dimension_record(v8, DUAL_HANDLE + i, kind, moved, ordered, FIRST | first,
                                    ARROWS | pre << 12 | suf << 16, SECONDARY_FEET_INCHES, level=1 if kind != 1 else 5))
    return out


# ---- text items ----

def attribute_record(slant=None, subscript=False, superscript=False):
    """The text attribute record a text item embeds (linkage 32980): the slant (flags1 bit 3 and
    its angle) and the two small-script flags (bits 12 and 13)."""
    flags1 = (8 if slant is not None else 0) | (1 << 12 if subscript else 0) | (1 << 13 if superscript else 0)
    data = struct.pack("<HHI", flags1, 0, 0) + (struct.pack("<d", slant) if slant is not None else b"")
    size = (4 + len(data) + 7) // 8 * 8
    return struct.pack("<HH", size // 2 - 1 | 0x1000, 32980) + data + bytes(size - 4 - len(data))


def text_item_data(text, key=0, height=2.0, width=1.5, offset=(0.0, 0.0), line_break=False, justification=0,
                   font=TRUETYPE, attributes=None, string_bits=None):
    """The data of a 22238 text item linkage (type 5): font, justification and line break in its
    three words, the offset as its point, height and width (metres) as values 1 and 2, the text,
    the embedded text attributes, the key (the segment it labels)."""
    raw = text.encode("latin-1")
    bits = len(raw) * 8 if string_bits is None else string_bits
    head = struct.pack("<HHIIhI2d4d", 5, 0, font, justification, bits, 1 if line_break else 0, *offset, height,
                       width, 0.0, 0.0)
    return head + raw + struct.pack("<H", 24) + (attributes or attribute_record()) + struct.pack("<H", key)


def dimension_linkage(data):
    """A 22238 linkage of `data`: a size in words up to 512 bytes, else the scaled size a writer
    gives (units of 2 << e bytes), padded with zeros to it."""
    n = 4 + len(data)
    if n <= 512:
        size = (n + 7) // 8 * 8
        word = size // 2 - 1 | 0x1000
    else:
        e = next(e for e in range(1, 15) if -(-n // (2 << e)) <= 255)
        units = -(-n // (2 << e))
        size = units * (2 << e)
        word = units | e << 8 | 0x4000 | 0x1000
    return struct.pack("<HH", word, 22238) + data + bytes(size - n)


# (name, kind, points [(x, y, firstOffset, flags)] in metres, value format flags, items [(text,
# line break, justification, attributes)] of the first segment, a "*" in an item standing for the
# segment's value).
def multiline_cases():
    quarter = [(0, 0, 0, 0), (20, 0, 5, 0), (0, 20, 0, CENTRE)]
    sixty = [(0, 0, 0, 0), (20, 0, 5, 0), (10, 10 * math.sqrt(3), 0, CENTRE)]
    slant = attribute_record(slant=0.3)
    sub, sup = attribute_record(subscript=True), attribute_record(superscript=True)
    return [
        ("two lines centred", SIZE_ARROW, [(0, 0, 10, 0), (25, 0, 0, CENTRE)], 0,
         [("Length *", True, 7, None), ("two lines", False, 7, None)]),
        ("three lines to the right", SIZE_ARROW, [(0, 0, 10, 0), (32.5, 0, 0, CENTRE)], 0,
         [("R*", False, 13, None), (" max", True, 13, None), ("second", True, 13, None),
          ("third line", False, 13, None)]),
        ("small script and slant", SIZE_ARROW, [(0, 0, 10, 0), (18.75, 0, 0, CENTRE)], 0,
         [("H", False, 3, None), ("2", False, 3, sub), ("O", False, 3, None), ("x", False, 3, sup),
          (" slanted", True, 3, slant), ("* m", False, 3, None)]),
        ("no value", SIZE_ARROW, [(0, 0, 10, 0), (22, 0, 0, CENTRE)], 0,
         [("see", True, 0, None), ("note", False, 0, None)]),
        ("an angle in two lines", ANGLE_SIZE, quarter, 1, [("Angle", True, 7, None), ("*", False, 7, None)]),
        ("an angle to the right", ANGLE_SIZE, sixty, 1,
         [("about *", True, 13, None), ("of the legs", False, 13, slant)]),
    ]


def multiline_records(v8, uors=UORS):
    out = []
    for i, case in enumerate(multiline_cases()):
        _, kind, points, value_flags, items = case
        ox, oy = cell_origin(i, 3)
        oy *= 1.2
        links = b"".join(dimension_linkage(text_item_data(t, line_break=brk, justification=j, attributes=a))
                         for t, brk, j, a in items)
        pts = [(x + ox, y + oy, a, flags) for x, y, a, flags in points]
        out.append(dimension_record(v8, MULTILINE_HANDLE + i, kind, pts, [], PRIMARY_ZERO,
                               ARROWS | (1 << 22 | 1 << 23 if kind == ANGLE_SIZE else 0), value_flags,
                                    placement=130 << 8 | 130, linkages=links, uors=uors))
    return out


# ---- dims_dual_hostile.dgn ----

def hostile_cases():
    """(name, kind, points [(x, y, flags)], option blocks, first flag word, text item linkage data
    [bytes]). Each draws finite geometry in bounded time, or is left out with its handle told."""
    nan = float("nan")
    line = [(0, 0, 0), (10, 0, CENTRE)]
    value = "*" + "W" * 4094
    many = [text_item_data("i%d" % n, line_break=n % 50 == 49) for n in range(10000)]
    return [
        # The tolerance and limit flags without a tolerance option; a tolerance option of no size.
        ("a dual limit without its tolerance option", SIZE_ARROW, line, [], FIRST | TOLERANCE | LIMIT, []),
        ("a dual tolerance flag without its tolerance option", SIZE_ARROW, line, [], FIRST | TOLERANCE, []),
        ("a dual stacked tolerance of no text size", SIZE_ARROW, line,
         [bytes([dims_gen.LENGTH_BYTES[1], 1]) + struct.pack("<Hi6d4H", 1, 0, 0.0, 0.0, 0.1 * UORS, 0.2 * UORS, 0, 0,
                                                               0, 0, 0, 0)], FIRST, []),
        # Secondary units whose ratio is 0, NaN (a stored NaN reads as 0) or of a denominator 0,
        # with a tolerance and an alternate rule that multiply by it.
        ("a secondary ratio of 0", SIZE_ARROW, line,
         [tolerance_block(0.1, 0.2), alternate_block(15, 1.0, 0), units_block(10, (1, 1, 0.0, 3048.0), INCHES)],
         FIRST, []),
        ("a secondary ratio that is no number", SIZE_ARROW, line,
         [tolerance_block(0.1, 0.1), units_block(10, (1, 1, nan, nan), (1, 1, nan, 254.0))], FIRST, []),
        ("a secondary denominator of 0", SIZE_ARROW, line,
         [tolerance_block(0.1, 0.2), units_block(10, (1, 1, 10000.0, 0.0), (1, 1, 10000.0, 0.0))],
         FIRST | LIMIT, []),
        ("a radius whose secondary ratio is 0", RADIUS, [(0, 0, 0), (5, 0, 0), (11, 8, 0)],
         [units_block(10, (1, 1, 0.0, 0.0), (1, 1, 0.0, 0.0))], FIRST, []),
        ("10^4 text items", SIZE_ARROW, line, [], PRIMARY_ZERO, many),
        # Items keyed to segments the dimension does not have, and one that a reader cannot read
        # (its string length runs past its record).
        ("items past the segments", SIZE_ARROW, line, [], PRIMARY_ZERO,
         [text_item_data("key 5", key=5), text_item_data("key 65535", key=65535),
          text_item_data("short", string_bits=0x7FF8)]),
        ("an item of 4095 characters", SIZE_ARROW, line, [], PRIMARY_ZERO, [text_item_data(value)]),
        ("a line of 10^5 characters", SIZE_ARROW, line, [], PRIMARY_ZERO,
         [text_item_data(("*" if n == 0 else "") + "M" * (4000 - (n == 0))) for n in range(25)]),
        # Stored NaNs read as 0: items of no size beside one of an infinite offset and a good one.
        ("items of NaN sizes and offsets", SIZE_ARROW, line, [], PRIMARY_ZERO,
         [text_item_data("nan", height=nan, width=nan), text_item_data("off", offset=(nan, float("inf"))),
          text_item_data("zero", height=0.0, width=0.0), text_item_data("kept *")]),
    ]


def hostile_records(v8):
    out = []
    for i, (_, kind, points, blocks, first, items) in enumerate(hostile_cases()):
        ox, oy = cell_origin(i)
        moved = [(p[0] + ox, p[1] + oy) + tuple(p[2:]) for p in points]
        units = [] if any(b[1] == 10 for b in blocks) else [SECONDARY_FEET]
        ordered = sorted(blocks + [PRIMARY_METRES] + units, key=lambda b: dims_gen.WRITE_ORDER.index(b[1]))
        links = b"".join(dimension_linkage(d) for d in items)
        out.append(dimension_record(v8, DUAL_HOSTILE_HANDLE + i, kind, moved, ordered, first, ARROWS,
                                    SECONDARY_FEET_INCHES, linkages=links))
    return out


# dims_multiline_feet.dgn: the multiline dimensions in a model of feet over inches stored in
# millimetres of 10 UORs: master to sub 12, master to storage 304.8, storage to UORs 10, so that a
# length taken through any other pair of units than its own is drawn at another size.
FEET_UNITS = ("ft", "in", "mm", 10.0)
FEET_UORS = 3048.0  # per foot


def make(out, tmp, v8):
    """Writes dims_dual.dgn, dims_multiline.dgn and dims_multiline_feet.dgn, their texts in
    TrueType, and dims_dual_hostile.dgn into out."""
    dims_gen.write_text_designs(out, tmp, v8, (("dims_dual.dgn", dual_records(v8), True),
                                               ("dims_multiline.dgn", multiline_records(v8), True),
                                               ("dims_dual_hostile.dgn", hostile_records(v8), True)))
    dims_gen.write_text_designs(out, tmp, v8, (("dims_multiline_feet.dgn", multiline_records(v8, FEET_UORS), True),),
                                units=FEET_UNITS)
