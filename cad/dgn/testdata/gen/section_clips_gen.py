#!/usr/bin/python3
"""Section clip designs (element type 106 whose box lives in two X-attributes), built on make_v8.py:

section_clips.dgn: the clips of CLIPS in a 3D model, each a record with its 8-byte body, its name
  in a string linkage (string id 50) and three X-attributes: the data record (handler 0x006D0000,
  112 bytes: flags word, reserved word, distances 1 to 4, the rotation turned by -pi/2 about X as
  nine doubles row by row), the extension (0x006D0001, 48 bytes: origin and the point at the x
  length along the rotation's x axis) and the marker (0x56EC0000, id 1, 00 00 6D 00 FF FF FF FF).
  A line follows them.
section_clips_hostile.dgn: clips of HOSTILE: a data record cut to 60 bytes, an extension cut to 20,
  records longer than their layouts, doubles that are no number, a clip with only its data record;
  then a line that must still draw.
section_clips_lost_set.dgn: one clip whose X-attribute set says its data record is longer than the
  set holds.
section_clip_depths_FLAGS.dgn: a clip from z 2 down to z -3 (distances 3 and 4 of -2 and 3, crop
  flags FLAGS) named by the one visible view as its clip volume, over DEPTH_LINES: lines within the
  depths, in front of them, behind them and one running through both.
xattr_seeds/: each X-attribute's data bytes of both designs, for fuzzing.

usage: section_clips_gen.py OUTDIR
"""

import math
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

SECTION_CLIP = 106
DATA, EXT, MARKER = 0x006D0000, 0x006D0001, 0x56EC0000
MARKER_BYTES = bytes([0x00, 0x00, 0x6D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF])
LEVEL = 1
U = v8.UORS


def rot_z(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return ((c, -s, 0.0), (s, c, 0.0), (0.0, 0.0, 1.0))


def rot_axis(deg, axis):
    """Rodrigues' rotation about a unit axis, as rows."""
    n = math.sqrt(sum(a * a for a in axis))
    x, y, z = (a / n for a in axis)
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    t = 1 - c
    return ((t * x * x + c, t * x * y - s * z, t * x * z + s * y),
            (t * x * y + s * z, t * y * y + c, t * y * z - s * x),
            (t * x * z - s * y, t * y * z + s * x, t * z * z + c))


IDENTITY = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))

# name (None: no string linkage), origin (master units), rotation rows, distance 1 to 4, x length
# (master units), flags word, reserved word, body
CLIPS = [
    ("Plan cut", (0, 0, 0), IDENTITY, (4, 0, 1, 5), 10, 0x0000003F, 2, b"\0" * 8),
    ("Turned 30", (20, 0, 0), rot_z(30), (3, -3, 0.5, 2), 8, 0x00000041, 2, b"\0" * 8),
    ("Reversed", (40, 2, 0), IDENTITY, (2, -2, 0, 1), -5, 0x00000002, 2, b"\0" * 8),
    ("Tipped", (5, 20, 1), rot_axis(25, (1, 1, 1)), (6, 1, 2, 4), 12, 0x00000000, 2, b"\0" * 8),
    (None, (30, 20, 0), rot_z(-90), (5, 0, 0, 3), 6, 0xA5000010, 7, bytes(range(1, 9))),
]


def mat_mul(a, b):
    return tuple(tuple(sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)) for r in range(3))


# The turn of -pi/2 about X the data record stores the rotation against.
TURN_BACK = ((1.0, 0.0, 0.0), (0.0, math.cos(-math.pi / 2), -math.sin(-math.pi / 2)),
             (0.0, math.sin(-math.pi / 2), math.cos(-math.pi / 2)))


def data_bytes(flags, reserved, distances, rotation):
    stored = mat_mul(rotation, TURN_BACK)
    return (struct.pack("<II", flags, reserved) + struct.pack("<4d", *(d * U for d in distances)) +
            struct.pack("<9d", *(v for row in stored for v in row)))


def ext_bytes(origin, rotation, x_length):
    o = tuple(c * U for c in origin)
    x_axis = tuple(rotation[r][0] for r in range(3))
    second = tuple(o[i] + x_axis[i] * x_length * U for i in range(3))
    return struct.pack("<6d", *o, *second)


def corners(origin, rotation, distances, x_length):
    """The rectangle the clip draws (master units)."""
    x = tuple(rotation[r][0] for r in range(3))
    y = tuple(rotation[r][1] for r in range(3))
    d1, d2 = distances[0], distances[1]
    return [tuple(origin[i] + x[i] * a + y[i] * b for i in range(3))
            for a, b in ((0, d2), (x_length, d2), (x_length, d1), (0, d1))]


def clip_record(handle, name, origin, rotation, distances, x_length, body):
    disp = v8.display_record(props=0x0800, style=0, weight=0, color=3,
                             rng=v8.uor_range(corners(origin, rotation, distances, x_length), True))
    linkages = v8.string_linkage(50, name) if name is not None else b""
    return v8.element_record(SECTION_CLIP, 0x1802, LEVEL, handle, display=disp, body=body, linkages=linkages)


def line_record(handle, y):
    return v8.drawn_record(v8.LINE, handle, LEVEL, [(0, y), (10, y)], True, component=False)


def clip_xattrs(flags, reserved, distances, rotation, origin, x_length):
    return [(DATA, 1, data_bytes(flags, reserved, distances, rotation), False),
            (EXT, 1, ext_bytes(origin, rotation, x_length), False),
            (MARKER, 1, MARKER_BYTES, False)]


def clips_design():
    records, sets = [], []
    for i, (name, origin, rotation, distances, x_length, flags, reserved, body) in enumerate(CLIPS):
        handle = 0xC100 + i
        records.append(clip_record(handle, name, origin, rotation, distances, x_length, body))
        sets.append(v8.xattr_set(handle, clip_xattrs(flags, reserved, distances, rotation, origin, x_length)))
    records.append(line_record(0xC1F0, -4))
    return records, sets


NAN = struct.pack("<d", float("nan"))
# name, what the records are: the data and extension bytes (None: left out)
GOOD = clip_xattrs(0x15, 2, (4, 0, 1, 3), IDENTITY, (0, 0, 0), 6)
HOSTILE = [
    ("Data cut short", GOOD[0][2][:60], GOOD[1][2]),
    ("Extension cut short", GOOD[0][2], GOOD[1][2][:20]),
    ("Longer records", GOOD[0][2] + b"\x11" * 16, GOOD[1][2] + b"\x22" * 8),
    ("No numbers", GOOD[0][2][:8] + NAN * 13, NAN * 6),
    ("Data only", GOOD[0][2], None),
]


def hostile_design():
    records, sets = [], []
    for i, (name, data, ext) in enumerate(HOSTILE):
        handle = 0xC200 + i
        records.append(clip_record(handle, name, (0, 10 * i, 0), IDENTITY, (4, 0, 1, 3), 6, b"\0" * 8))
        xattrs = [(DATA, 1, data, False)] + ([(EXT, 1, ext, False)] if ext is not None else [])
        sets.append(v8.xattr_set(handle, xattrs + [(MARKER, 1, MARKER_BYTES, False)]))
    records.append(line_record(0xC2F0, -4))
    return records, sets


def lost_set_design():
    handle = 0xC300
    record = clip_record(handle, "Lost set", (0, 0, 0), IDENTITY, (4, 0, 1, 3), 6, b"\0" * 8)
    good = v8.xattr_set(handle, GOOD)
    # The data record's size word claims 4 KiB more than the set holds.
    at = 24 + 4 + 8
    size = struct.unpack_from("<I", good, at)[0]
    bad = good[:at] + struct.pack("<I", size + 4096) + good[at + 4:]
    return [record, line_record(0xC3F0, -4)], [bad]


# colour, from, to (master units): each line's colour tells it on the page.
DEPTH_LINES = [(11, (0, 1, 0), (10, 1, 0)), (12, (0, 3, 1.5), (10, 3, 1.5)), (13, (0, 5, 5), (10, 5, 5)),
               (14, (0, 7, -6), (10, 7, -6)), (15, (0, 9, -6), (11, 9, 5))]
DEPTH_DISTANCES = (20, -10, -2, 3)
DEPTH_CLIP = 0xC400


def depths_design(flags):
    records = [clip_record(DEPTH_CLIP, "Depths", (-5, 0, 0), IDENTITY, DEPTH_DISTANCES, 25, b"\0" * 8)]
    sets = [v8.xattr_set(DEPTH_CLIP, clip_xattrs(flags, 2, DEPTH_DISTANCES, IDENTITY, (-5, 0, 0), 25))]
    for i, (color, a, b) in enumerate(DEPTH_LINES):
        records.append(v8.drawn_record(v8.LINE, 0xC410 + i, LEVEL, [a, b], True, color=color, weight=2,
                                       component=False))
    return records, sets


def depths_views():
    """The design's view group: one visible top view over the lines whose clip volume is the clip
    (an element-id dependency of value 2)."""
    view = v8.view_body(flags=0x0005B278 | 0x80, open=1, origin=(-5 * U, -5 * U, -50 * U),
                        delta=(25 * U, 20 * U, 100 * U))
    clip = v8.dependency_linkage(10001, 2, 0, 1, struct.pack("<Q", DEPTH_CLIP))
    return [v8.element_record(97, 0x2000, 0, 0x12, count=1, body=v8.view_group_body(),
                              linkages=v8.string_linkage(1, "Views")),
            v8.element_record(98, 0x4000, 0, 0x13, body=view, linkages=clip)]


def write_depths_design(out, tmp, flags):
    name = "section_clip_depths_%d.dgn" % flags
    root = f"{tmp}/{name}"
    records, sets = depths_design(flags)
    v8.geometry_folder(root, True, graphic=records)
    rest = v8.nonmodel_records()
    write_nonmodel = [v8.design_file_header_record(()), *v8.level_records(0x300, v8.GEOMETRY_LEVELS),
                      v8.color_table_record(0x3F0), *depths_views(), *rest[4:]]
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, write_nonmodel))
    v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", v8.xattr_chunk(sets))
    v8.pack_folder(root, f"{out}/{name}")
    return f"{out}/{name}"


def write_design(out, tmp, name, records, sets):
    root = f"{tmp}/{name}"
    v8.geometry_folder(root, True, graphic=records)
    v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", v8.xattr_chunk(sets))
    v8.pack_folder(root, f"{out}/{name}")


def write_seeds(out):
    seeds = f"{out}/xattr_seeds"
    os.makedirs(seeds, exist_ok=True)
    named = [("data_%d" % i, data_bytes(c[5], c[6], c[3], c[2])) for i, c in enumerate(CLIPS)]
    named += [("ext_%d" % i, ext_bytes(c[1], c[2], c[4])) for i, c in enumerate(CLIPS)]
    for i, (_, data, ext) in enumerate(HOSTILE):
        named.append(("hostile_data_%d" % i, data))
        if ext is not None:
            named.append(("hostile_ext_%d" % i, ext))
    for name, data in named:
        with open(f"{seeds}/section_clip_{name}.bin", "wb") as f:
            f.write(data)


def make_section_clips(out, tmp):
    os.makedirs(out, exist_ok=True)
    write_design(out, tmp, "section_clips.dgn", *clips_design())
    write_design(out, tmp, "section_clips_hostile.dgn", *hostile_design())
    write_design(out, tmp, "section_clips_lost_set.dgn", *lost_set_design())
    for flags in (0, 1, 2, 3):
        write_depths_design(out, tmp, flags)
    write_seeds(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(1)
    with tempfile.TemporaryDirectory() as tmp:
        make_section_clips(sys.argv[1], tmp)
