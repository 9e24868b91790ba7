"""Angular dimension designs, written with make_v8's record helpers (passed in as `v8`).

dims_angular.dgn: an angular dimension of each tool type (5-9, 50, 51), chained, stacked and
reversed sweeps, horizontal text and an arc size with extension lines parallel to its bisector,
texts in DejaVu Sans. dims_angular_hostile.dgn: angular dimensions a drawing must survive."""
import math

import dims_gen

ANGULAR_HANDLE = 0x7500
ANGULAR_HOSTILE_HANDLE = 0x7580

# Extension-line offset and extension, text lift and margin, minimum leader, terminator width and
# height, stack spacing (0: from the text height), centre size; master units.
SIZES = [0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 0.0]
# The legs at 60 degrees and 120 degrees are exact, so that their texts read as whole degrees.
R3 = 10 * math.sqrt(3)
# Arrows at the ends, both extension lines on.
SECOND = dims_gen._terminators(1, 1, 1, 0) | 1 << 22 | 1 << 23
STACKED = 1 << 15
PARALLEL = 1 << 31
REVERSE = 0x10  # bit 4 of the element header word
CENTRE = 2 << 6
ANGLE = 1  # bit 0 of the value format: the value shown as an angle


def angular_cases():
    """(name, tool type, points [(x, y, firstOffset, secondOffset, flags)] in master units, option
    blocks, value format flags, first flag word, second flag word, header flags), the vertex first,
    then the first leg's point, then one point a segment."""
    quarter = [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (0, 20, 0, 0, CENTRE)]
    three = [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (14, 14, 0, 0, CENTRE), (-20, 0, 0, 0, CENTRE)]
    return [
        ("angle size, a quarter", 5, quarter, [], ANGLE, 0, SECOND, 0),
        ("arc size", 6, quarter, [], 0, 0, SECOND, 0),
        ("angle location, chained", 7, three, [], ANGLE, 0, SECOND, 0),
        ("arc location, stacked", 8, three, [], 0, 0, SECOND | STACKED, 0),
        ("angle between lines", 9, [(0, 0, 0, 0, 0), (20, 5, 3, 0, 0), (5, 20, 0, 0, CENTRE)], [], ANGLE, 0, SECOND,
         0),
        ("angle from the x axis", 50, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (10, R3, 0, 0, CENTRE)], [], ANGLE, 0,
         SECOND, 0),
        ("angle from the y axis", 51, [(0, 0, 0, 0, 0), (0, 20, 5, 0, 0), (-R3, 10, 0, 0, CENTRE)], [], ANGLE, 0,
         SECOND, 0),
        ("angle size, chained", 5, three, [], ANGLE, 0, SECOND, 0),
        ("angle size, stacked", 5, three, [], ANGLE, 0, SECOND | STACKED, 0),
        ("angle size, reversed", 5, quarter, [], ANGLE, 0, SECOND, REVERSE),
        ("angle size, horizontal text", 5, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (-10, R3, 0, 0, CENTRE)], [],
         ANGLE, 1 << 10, SECOND, 0),
        ("arc size, parallel extension lines", 6, quarter, [], 0, 0, SECOND | PARALLEL, 0),
    ]


def angular_hostile_cases():
    """(name, tool type, points, option blocks, value format, first flag word, second flag word,
    header flags, sizes, text size (width, height)). Each draws finite geometry or is skipped with
    its handle told."""
    nan, inf = float("nan"), float("inf")
    text = (1.5, 2.0)
    fan = [(0, 0, 0, 0, 0), (20, 0, 0, 0, 0)] + [(20 * (1 - i / 300.0), i * 0.05, 0, 0, CENTRE) for i in range(1, 254)]
    return [
        ("a sweep of 0", 5, [(0, 0, 0, 0, 0), (20, 0, 0, 0, 0), (30, 0, 0, 0, CENTRE)], [], ANGLE, 0, SECOND, 0, SIZES,
         text),
        ("a sweep of 2pi", 5, [(0, 0, 0, 0, 0), (20, 0, 0, 0, 0), (30, 0, 0, 0, CENTRE)], [], ANGLE, 0, SECOND,
         REVERSE, SIZES, text),
        ("coincident points", 5, [(5, 5, 0, 0, 0)] * 3, [], ANGLE, 0, SECOND, 0, SIZES, text),
        ("coincident legs with an offset", 6, [(5, 5, 0, 0, 0), (5, 5, 4, 0, 0), (5, 5, 0, 0, 0)], [], 0, 0, SECOND,
         0, SIZES, text),
        ("a NaN point", 5, [(0, 0, 0, 0, 0), (nan, 5, 0, 0, 0), (0, 20, 0, 0, CENTRE)], [], ANGLE, 0, SECOND, 0, SIZES,
         text),
        ("an infinite point", 7, [(0, 0, 0, 0, 0), (20, 0, 0, 0, 0), (inf, -inf, 0, 0, CENTRE)], [], ANGLE, 0, SECOND,
         0, SIZES, text),
        ("a NaN offset with a leader", 5, [(0, 0, 0, 0, 0), (20, 0, nan, 0, 0), (0, 20, nan, nan, 0)],
         [dims_gen._offset_block(2)], ANGLE, 0, SECOND, 0, SIZES, text),
        ("sizes that are no number", 5, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (0, 20, 0, 0, CENTRE)], [], ANGLE, 0,
         SECOND, 0, [nan] * 9, text),
        ("infinite sizes", 6, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (0, 20, 0, 0, CENTRE)], [], 0, 0, SECOND | STACKED,
         0, [inf, -inf] * 4 + [inf], text),
        ("255 points stacked", 8, fan, [], 0, 0, SECOND | STACKED, 0, SIZES, text),
        ("255 points chained", 7, fan, [], ANGLE, 0, SECOND, 0, SIZES, text),
        ("a text wider than the page", 5, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (0, 20, 0, 0, CENTRE)], [], ANGLE,
         1 << 10, SECOND, 0, SIZES, (1.5e6, 2.0e6)),
        ("a leader of length 0", 6, [(0, 0, 0, 0, 0), (20, 0, 5, 0, 0), (0, 20, 39.27, 3e-10, 0)],
         [dims_gen._offset_block(3)], 0, 0, SECOND, 0, SIZES, text),
    ]


def _records(v8, cases, first_handle, columns):
    uors = dims_gen.UORS
    out = []
    for i, (_, kind, points, blocks, value_flags, first, second, header, sizes, (tw, th)) in enumerate(cases):
        # Each case in its own cell of a grid so that a drawing of the design can be read.
        ox, oy = (i % columns) * 70.0, -(i // columns) * 70.0
        pts = [(((x + ox) * uors, (y + oy) * uors, 0.0), a * uors, b * uors, flags, 0, {})
               for x, y, a, b, flags in points]
        body = dims_gen.dimension_body(kind, pts, blocks, False, version=11, reserved1=0, reserved2=0, aux=0,
                                       altstyle=0, altweight=0, altcolor=0, lengthx=tw * uors, lengthy=th * uors,
                                       font=1024, overridecolor=0, overrideweight=0, overrideflags=0,
                                       placement=(130 << 8) | 130, flagsa=value_flags, reservedbyte=0,
                                       reservedshort=0, geometry=[s * uors for s in sizes], flagsb=first,
                                       flagsc=second, rotation=dims_gen._turn(0))
        lo = (int((ox - 40) * uors), int((oy - 40) * uors), 0)
        hi = (int((ox + 40) * uors), int((oy + 40) * uors), 0)
        disp = v8.display_record(props=3, rng=lo + hi)
        out.append(v8.element_record(dims_gen.DIMENSION, 0x1000 | header, kind, first_handle + i, display=disp, body=body))
    return out


def angular_records(v8):
    return _records(v8, [c[:8] + (SIZES, (1.5, 2.0)) for c in angular_cases()], ANGULAR_HANDLE, 4)


def angular_hostile_records(v8):
    return _records(v8, angular_hostile_cases(), ANGULAR_HOSTILE_HANDLE, 4)


def make(out, tmp, v8):
    """Writes dims_angular.dgn, its texts in TrueType, and dims_angular_hostile.dgn into out."""
    dims_gen.write_text_designs(out, tmp, v8, (("dims_angular.dgn", angular_records(v8), True),
                                               ("dims_angular_hostile.dgn", angular_hostile_records(v8), False)))
