"""Ordinate, note and label-line dimension designs, written with make_v8's record helpers (passed
in as `v8`): dims_ordinate.dgn (stacked, flipped, signed and turned ordinates, a start value),
dims_note.dgn (notes with a landing, a curved leader and a leader to the left; label lines with
their texts side by side, rightwards and leftwards) and dims_ordinate_hostile.dgn (dimensions of
these kinds that a drawing must survive). The tables below are what the tests compare with."""


import dims_gen

ORDINATE_HANDLE = 0x6100
NOTE_HANDLE = 0x6200
HOSTILE_HANDLE = 0x6300

# Offset 0.5, extension 1, lift 0.5, margin 2 (with 2-high texts a stacking pitch of 4), minimum
# leader 1, terminators 1 by 0.5.
SIZES = [0.5, 1.0, 0.5, 2.0, 1.0, 1.0, 0.5, 0.0, 0.0]
STACKED = 1 << 15
# A start value of 10 master units as the info linkage keeps it: in working units, of which the
# designs' model holds 1e8 UORs (1e4 to a master unit).
START_KEPT = 10.0 * 10000 / 1e8
EMBEDDED, HORIZONTAL = 1 << 9, 1 << 10


def _info_linkage(signed=False, no_spacing=False, start=None, curved=False, mode=None, landing=None, gap=None):
    """The info linkage of a kind's settings: option word 3 holds the label-line mode in bits 0-2
    and switches 1 (signed values), 2 (no automatic spacing) and 3 (curved leader) in bits 8-10;
    the start value is value 14, in the model's working units, the note's landing and gap optional values 1 and 2
    (fields 2 and 3)."""
    word3 = (mode or 0) | (1 << 8 if signed else 0) | (1 << 9 if no_spacing else 0) | (1 << 10 if curved else 0)
    fields = {}
    if landing is not None:
        fields[2] = ("d", landing)
    if gap is not None:
        fields[3] = ("d", gap)
    if start is not None:
        fields[14] = ("d", start)
    if word3:
        fields[19] = ("I", word3)
    if not fields:
        return b""
    presence = sum(1 << bit for bit in fields)
    data, _ = dims_gen._info(presence, fields)
    return dims_gen.linkage_block(data)


def ordinate_cases():
    """(name, points [(x, y, u, v, flags)] in master units, first flag word, second flag word,
    rotation in degrees, settings of the info linkage, the texts as drawn in list order)."""
    up = [(0, 0, 10, 0, 0), (0, 3, 10, 0, 0), (0, 5, 10, 0, 0)]
    return [
        ("stacked 0, 3, 5: the 3 at 4 and the 5 at 8, jogged", up, 0, STACKED, 0, {}, ["0", "3", "5"]),
        ("the same, not stacked", up, 0, 0, 0, {}, ["0", "3", "5"]),
        ("stacked to the left, read left to right", [(x, y, -u, v, f) for x, y, u, v, f in up], 0, STACKED, 0, {},
         ["0", "3", "5"]),
        ("stacked from the smallest, -2 the base", [(0, 1, 10, 0, 0), (0, -2, 10, 0, 0), (0, 4, 10, 0, 0)], 0, STACKED,
         0, {}, ["0", "3", "6"]),
        ("signed values below the base", [(0, 0, 10, 0, 0), (0, -4, 10, 0, 0), (0, 6, 10, 0, 0)], 0, 0, 0,
         {"signed": True}, ["0", "-4", "6"]),
        ("a start value of 10, turned 30 degrees", [(0, 0, 10, 0, 0), (-1.5, 2.598076211353316, 10, 0, 0)], 0, 0, 30,
         {"start": START_KEPT}, ["10", "13"]),
    ]


def note_cases():
    """(name, kind, points [(x, y, u)], first flag word, info settings, text of the last point)."""
    return [
        ("note with a landing", 53, [(0, 0, 0), (12, 8, 0)], HORIZONTAL | EMBEDDED, {}, "Landing"),
        ("note pointing left", 53, [(0, 0, 0), (-12, 8, 0)], HORIZONTAL | EMBEDDED, {}, "Left"),
        ("note with a curved leader", 53, [(0, 0, 0), (6, 10, 0), (16, 12, 0)], HORIZONTAL | EMBEDDED,
         {"curved": True}, "Curved"),
        ("note along its leader, landing 3 and gap 1", 53, [(0, 0, 0), (10, 10, 0)], EMBEDDED,
         {"landing": 3.0, "gap": 1.0}, "Along"),
        ("label line, texts side by side", 52, [(0, 0, 5), (20, 0, 0)], 0, {"mode": 6}, None),
        ("label line to the left, texts side by side", 52, [(20, 0, 5), (0, 0, 0)], 0, {"mode": 6}, None),
        ("label line, length above and angle below", 52, [(0, 0, 10), (16, 12, 0)], 0, {"mode": 0}, None),
    ]


def hostile_cases():
    """(name, kind, points [(x, y, u, v, flags)], second flag word, sizes, info settings)."""
    nan, inf = float("nan"), float("inf")
    crowd = [(0, 0.01 * (i % 9), 10, 0, 0) for i in range(255)]
    return [
        ("255 stacked ordinates on top of each other", 16, crowd, STACKED, SIZES, {}),
        ("an ordinate with a NaN point", 16, [(0, 0, 10, 0, 0), (nan, 3, 10, 0, 0)], STACKED, SIZES, {}),
        ("an ordinate with infinite offsets", 16, [(0, 0, inf, 0, 0), (0, 3, 10, -inf, 0)], STACKED, SIZES, {}),
        ("an ordinate with sizes that are no number", 16, [(0, 0, 10, 0, 0), (0, 3, 10, 0, 0)], STACKED, [nan] * 9,
         {}),
        ("an ordinate with a NaN start value", 16, [(0, 0, 10, 0, 0), (0, 3, 10, 0, 0)], 0, SIZES,
         {"start": nan}),
        ("a note leader of one point", 53, [(0, 0, 0, 0, 0)], 0, SIZES, {}),
        ("a note with a NaN point", 53, [(0, 0, 0, 0, 0), (nan, nan, 0, 0, 0)], 0, SIZES, {}),
        ("a curved note of one repeated point", 53, [(4, 4, 0, 0, 0)] * 3, 0, SIZES, {"curved": True}),
        ("a label line with a NaN offset", 52, [(0, 0, nan, 0, 0), (20, 0, 0, 0, 0)], 0, SIZES, {"mode": 6}),
        ("a label line of length 0", 52, [(3, 3, 5, 0, 0), (3, 3, 0, 0, 0)], 0, SIZES, {"mode": 7}),
    ]


def _record(v8, kind, handle, points, first, second, degrees, sizes, linkage, cell, columns=3):
    ox, oy = (cell % columns) * 60.0, -(cell // columns) * 40.0
    pts = []
    for x, y, a, b, flags, texts in points:
        pts.append((((x + ox) * v8.UORS, (y + oy) * v8.UORS, 0.0), a * v8.UORS, b * v8.UORS, flags, 0, texts))
    body = dims_gen.dimension_body(kind, pts, [], False, version=11, reserved1=0, reserved2=0, aux=0, altstyle=0,
                                   altweight=0, altcolor=0, lengthx=1.5 * v8.UORS, lengthy=2.0 * v8.UORS, font=1024,
                                   overridecolor=0, overrideweight=0, overrideflags=0, placement=(130 << 8) | 130,
                                   flagsa=0, reservedbyte=0, reservedshort=0, geometry=[s * v8.UORS for s in sizes],
                                   flagsb=first, flagsc=second, rotation=dims_gen._turn(degrees))
    lo = (int((ox - 60) * v8.UORS), int((oy - 60) * v8.UORS), 0)
    hi = (int((ox + 60) * v8.UORS), int((oy + 60) * v8.UORS), 0)
    return v8.element_record(dims_gen.DIMENSION, 0x1000, kind, handle, display=v8.display_record(props=3, rng=lo + hi),
                             body=body, linkages=linkage)


def ordinate_records(v8):
    out = []
    for i, (_, points, first, second, degrees, info, _) in enumerate(ordinate_cases()):
        pts = [(x, y, u, v, f, {}) for x, y, u, v, f in points]
        out.append(_record(v8, 16, ORDINATE_HANDLE + i, pts, first, second, degrees, SIZES, _info_linkage(**info), i))
    return out


def note_records(v8):
    out = []
    for i, (_, kind, points, first, info, text) in enumerate(note_cases()):
        pts = [(x, y, u, 0, 0, {}) for x, y, u in points]
        if text:
            pts[-1] = pts[-1][:5] + ({1: text},)
        out.append(_record(v8, kind, NOTE_HANDLE + i, pts, first, 0, 0, SIZES, _info_linkage(**info), i))
    return out


def hostile_records(v8):
    out = []
    for i, (_, kind, points, second, sizes, info) in enumerate(hostile_cases()):
        pts = [(x, y, u, v, f, {}) for x, y, u, v, f in points]
        out.append(_record(v8, kind, HOSTILE_HANDLE + i, pts, 0, second, 0, sizes, _info_linkage(**info), i, 4))
    return out


def make(out, tmp, v8):
    """Writes dims_ordinate.dgn, dims_note.dgn and dims_ordinate_hostile.dgn into out, their
    texts in a TrueType font (a PDF of their drawing carries them as text)."""
    dims_gen.write_text_designs(out, tmp, v8, (("dims_ordinate.dgn", ordinate_records(v8), True),
                                               ("dims_note.dgn", note_records(v8), True),
                                               ("dims_ordinate_hostile.dgn", hostile_records(v8), True)))
