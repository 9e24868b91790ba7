"""Reference attachment fixtures for make_v8.py: designs that attach one another, in OUTDIR/refs/.

  host.dgn     attaches "PLAN.DGN" (the file is plan.dgn) at (10, 0) m, half size, clipped to a
               square with a square mask, with a level mask that hides the plan's "Hidden" level and
               an override that shows the plan's own (undisplayed) attachment of detail.dgn; then an
               attachment of a file that is not there, and a reference order of both
  plan.dgn     a frame, a cross on "Hidden" and a bar; attaches detail.dgn, not displayed
  detail.dgn   a small square; attaches host.dgn again (a cycle)
  chain_00 .. chain_17.dgn   each attaches the next: 17 attachments deep
  cycle_a.dgn, cycle_b.dgn   each attaches the other
  self.dgn     attaches itself
  many.dgn     attaches n00 .. n39.dgn (which exist) and 60 names that do not
  clipped.dgn  three attachments of plan.dgn side by side (CLIPPED): one cut by a clip element of
               the host with a mask cut into it, one whose ordinary clip points give way to its clip
               element, one whose clip points turn by a stored clip rotation
  tinted.dgn   four attachments of swatch.dgn (a filled square) side by side (TINTED) in the swatch's
               palette, which is not the host's: as it is, darkened by half, washed out, and with a
               percentage out of range
  twice.dgn    plan.dgn twice, at 0 and 30 m, the first with a level mask that hides "Walls"
  kept.dgn     plan.dgn attached with the level table the host keeps for it (KEPT_LEVELS, stored
               after the host's own): "Bars" is off in it and "Walls" drawn in colour 5; then a
               second table for the same attachment and one whose owner is no element, all off; its
               override shows the plan's detail with the level table kept for the override, in
               which "Walls" is off
  dwg.dgn      attachments of "site.dwg" (a DWG signature) and "design.dwg" (a design inside)
  hostile.dgn  attachments of "/etc/passwd", "..\\..\\x.dgn", a cut design, a zip-bombed design, clip
               points of NaN and 2^32 - 1, a clip of two points, a clip count past the record, a clip
               element that is an open line

Lengths in the designs are UORs, 10,000 a metre. ATTACHMENTS lists what tests compare with.
"""

import math
import os
import struct

UORS = 10000
IDENTITY = (1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
SEP = 1e201
DISPLAYED = 0x2

# Host attachment: placement, scale, clip (relative to the master origin, before the rotation).
HOST_MASTER = (10.0 * UORS, 0.0, 0.0)
HOST_SCALE = 0.5
HOST_CLIP = [(1000, 1000), (1000, 9000), (9000, 9000), (9000, 1000), (1000, 1000), (SEP, 0),
             (4000, 4000), (6000, 4000), (6000, 6000), (4000, 6000), (4000, 4000)]
HOST_CLIP = [(x * 10.0, y * 10.0) if x < 1e200 else (x, y) for x, y in HOST_CLIP]

# Handles.
PLAN_ATTACHMENT = 0xE01
MISSING_ATTACHMENT = 0xE02
DETAIL_ATTACHMENT = 0xE11

ATTACHMENTS = {
    "host.dgn": [(PLAN_ATTACHMENT, "PLAN.DGN", "plan.dgn"), (MISSING_ATTACHMENT, "missing.dgn", None)],
    "plan.dgn": [(DETAIL_ATTACHMENT, "detail.dgn", "detail.dgn")],
    "detail.dgn": [(0xE21, "host.dgn", "host.dgn")],
}


def attachment_body(master=(0.0, 0.0, 0.0), ref=(0.0, 0.0, 0.0), rotation=IDENTITY, scale=1.0, nest=0,
                    draw_flags=DISPLAYED, clip=(), units=0x0810, count=None, priority=0):
    b = struct.pack("<iiiQIIi", 0, 0, 0, 0, 0, draw_flags, priority)
    b += struct.pack("<24i", *([0] * 24))
    b += struct.pack("<hh", 0, 0)
    b += struct.pack("<3d3d9dd", *ref, *master, *rotation, scale)
    b += struct.pack("<2ddd3dd", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
    b += struct.pack("<HhHH", nest, 0, units, len(clip) if count is None else count)
    for x, y in clip:
        b += struct.pack("<2d", x, y)
    return b


def attachment_record(v8, handle, file_name, components=(), logical="", links_after=b"", **body):
    links = v8.string_linkage(3, file_name)
    if logical:
        links += v8.string_linkage(4, logical)
    links += links_after
    head = v8.element_record(100, 0x2000, 0, handle, count=len(components), body=attachment_body(**body),
                             linkages=links)
    return [head] + list(components)


def clip_element_linkage(v8, handle):
    """The dependency linkage naming the clip element by its handle."""
    return v8.dependency_linkage(10000, 1, 0, 1, struct.pack("<Q", handle))


def clip_rotation_linkage(v8, rotation, count=9):
    return v8.user_linkage(22229, struct.pack("<II%dd" % count, 4, count, *rotation[:count]) + struct.pack("<I", 0))


# clipped.dgn, in master units: the clip element's pentagon, for each attachment of plan.dgn at its
# master origin; what the clip points are for each (relative to the master origin, before the clip
# rotation); and the clip rotation (a quarter turn, x to y) or None.
PENTAGON = [(0, 0), (20, 0), (20, 6), (8, 20), (0, 20)]
QUARTER = (0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
CLIPPED = [
    # handle, master x, clip element handle, clip points, rotation
    (0xE61, 0.0, 0xA11, [(SEP, 0), (2, 2), (7, 2), (7, 5), (2, 5), (2, 2)], None),
    (0xE62, 30.0, 0xA12, [(0, 0), (5, 0), (5, 5), (0, 5), (0, 0)], None),
    (0xE63, 60.0, None, [(0, -8), (20, -8), (20, 0), (0, 0), (0, -8)], QUARTER),
]


def palette_linkage(v8, darken, wash):
    return v8.user_linkage(22229, struct.pack("<II2dI", 9, 2, darken, wash, 0))


# tinted.dgn, whose own palette is not the plan's: attachments of plan.dgn at their master x with
# the (darken, wash-out) percentages of their palette linkages, the first deciding.
TINTED = [
    (0xE71, 0.0, []),
    (0xE72, 30.0, [(50, 0), (0, 100)]),
    (0xE73, 60.0, [(0, 100)]),
    (0xE74, 90.0, [(101, 0)]),
]


SWATCH_FILL = 4  # the swatch's square: colour 3 by its level "Walls", filled in colour 4


def TINTED_HOST_PALETTE(i):
    return (255 - i, i, (i * 7) & 0xFF)


def level_mask(v8, handle, hidden_levels, view=0):
    bits = [n + 1 not in hidden_levels for n in range(64)]
    return v8.element_record(99, 0x4000, 0, handle, body=v8.level_mask_body(bits, view_number=view))


def override_record(v8, handle, path, display):
    slots = list(path) + [0] * (20 - len(path))
    body = struct.pack("<i20QIIii", 1, *slots, 1, 1 if display else 0, 0, 0) + struct.pack("<40i", *([0] * 40))
    return v8.element_record(108, 0x6000, 0, handle, count=0, body=body)


def order_record(v8, handle, handles):
    return v8.element_record(66, 0x0000, 33, handle, body=struct.pack("<iI", 0, len(handles)) +
                             b"".join(struct.pack("<Q", h) for h in handles))


LEVELS = [
    (64, 0, "Default", 0, 0, 0, 0, 0x0260, "", None),
    (1, 1, "Walls", 3, 0, 3, 0, 0x0260, "", None),
    (2, 2, "Hidden", 1, 0, 3, 0, 0x0260, "", None),
    (3, 3, "Bars", 4, 0, 3, 0, 0x0260, "", None),
]


# The level table kept.dgn keeps for its attachment of plan.dgn: the plan's levels with "Bars" off
# and "Walls" in colour 5.
KEPT_ATTACHMENT = 0xE91
KEPT_OVERRIDE = 0xE92
KEPT_LEVELS = [
    (64, 0, "Default", 0, 0, 0, 0, 0x0260, "", None),
    (1, 1, "Walls", 5, 0, 3, 0, 0x0260, "", None),
    (2, 2, "Hidden", 1, 0, 3, 0, 0x0260, "", None),
    (3, 3, "Bars", 4, 0, 3, 0, 0x0240, "", None),
]


def owned_level_records(v8, first_handle, owner, levels):
    """A level table that belongs to the attachment of handle `owner`, with its levels."""
    records = v8.level_records(first_handle, levels)
    records[0] = v8.element_record(96, 0x2400, 1, first_handle, count=len(levels),
                                   body=struct.pack("<hhQdd", 0, 0, owner, 0.0, 0.0))
    return records


def design(v8, tmp, out, name, graphic, control, level_handle, model_name="Design", palette=None, extra=()):
    root = f"{tmp}/{name}"
    model = (0, model_name, "", 0, False, "m", "mm", "m", float(UORS), None)
    v8.load_folder(root, graphic=graphic, model=model)
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()] +
                                                   v8.level_records(level_handle, LEVELS) +
                                                   [v8.color_table_record(level_handle + 0xF0, entry=palette or
                                                                          v8.color_table_entry)] +
                                                   v8.nonmodel_records()[2:] + list(extra)))
    v8.write(f"{root}/Dgn-Md/#000000/Dgn^C/$1", v8.records_chunk(1, control or [v8.control_records()[0]]))
    v8.pack_folder(root, f"{out}/{name}")


def shape(v8, handle, level, points):
    return v8.drawn_record(v8.SHAPE, handle, level, points, False, component=False)


def line(v8, handle, level, a, b):
    return v8.drawn_record(v8.LINE, handle, level, [a, b], False, component=False)


def make_references(out, tmp, v8):
    out = f"{out}/refs"
    os.makedirs(out, exist_ok=True)
    # The host: a frame of its own left of the attachment.
    host_graphic = [shape(v8, 0xA01, 1, [(0, 0), (8, 0), (8, 8), (0, 8)]), line(v8, 0xA02, 3, (0, 4), (8, 4))]
    plan_components = [
        level_mask(v8, 0xE03, hidden_levels={2}),
        override_record(v8, 0xE04, [DETAIL_ATTACHMENT], display=True),
    ]
    host_control = (attachment_record(v8, PLAN_ATTACHMENT, "PLAN.DGN", plan_components, logical="plan",
                                      master=HOST_MASTER, scale=HOST_SCALE, nest=1, clip=HOST_CLIP)
                    + attachment_record(v8, MISSING_ATTACHMENT, "missing.dgn", logical="gone", master=HOST_MASTER)
                    + [order_record(v8, 0xE05, [PLAN_ATTACHMENT, MISSING_ATTACHMENT])])
    design(v8, tmp, out, "host.dgn", host_graphic, host_control, 0x300, "Host")
    # The plan, 20 m square: its frame runs outside the host's clip, the bar inside it.
    plan_graphic = [shape(v8, 0xB01, 1, [(0, 0), (20, 0), (20, 20), (0, 20)]),
                    line(v8, 0xB02, 2, (0, 0), (20, 20)), line(v8, 0xB03, 2, (0, 20), (20, 0)),
                    shape(v8, 0xB04, 3, [(4, 12), (16, 12), (16, 14), (4, 14)])]
    plan_control = attachment_record(v8, DETAIL_ATTACHMENT, "detail.dgn", logical="detail",
                                     master=(4.0 * UORS, 4.0 * UORS, 0.0), scale=1.0, nest=4, draw_flags=0)
    design(v8, tmp, out, "plan.dgn", plan_graphic, plan_control, 0x700, "Plan")
    detail_graphic = [shape(v8, 0xC01, 1, [(0, 0), (3, 0), (3, 3), (0, 3)])]
    detail_control = attachment_record(v8, 0xE21, "host.dgn", logical="back", nest=5)
    design(v8, tmp, out, "detail.dgn", detail_graphic, detail_control, 0x740, "Detail")

    # Clip elements and a stored clip rotation.
    clipped_graphic, clipped_control = [], []
    for handle, mx, element, points, rotation in CLIPPED:
        links = b""
        if element:
            clipped_graphic.append(shape(v8, element, 1, [(x + mx, y) for x, y in PENTAGON]))
            links += clip_element_linkage(v8, element)
        if rotation:
            links += clip_rotation_linkage(v8, rotation)
        clip = [(x, y) if x > 1e200 else (x * UORS, y * UORS) for x, y in points]
        clipped_control += attachment_record(v8, handle, "plan.dgn", master=(mx * UORS, 0.0, 0.0), clip=clip,
                                             links_after=links)
    design(v8, tmp, out, "clipped.dgn", clipped_graphic, clipped_control, 0x300, "Clipped")

    # The plan in its own palette, darkened, washed out, and with percentages out of range.
    tinted = []
    for handle, mx, tints in TINTED:
        links = b"".join(palette_linkage(v8, d, w) for d, w in tints)
        tinted += attachment_record(v8, handle, "swatch.dgn", master=(mx * UORS, 0.0, 0.0), links_after=links)
    design(v8, tmp, out, "tinted.dgn", [], tinted, 0x300, "Tinted", palette=TINTED_HOST_PALETTE)
    fill = v8.user_linkage(65, struct.pack("<HHII", 8, 0, SWATCH_FILL, 0))
    design(v8, tmp, out, "swatch.dgn", [v8.drawn_record(v8.SHAPE, 0xB11, 1, [(0, 0), (20, 0), (20, 20), (0, 20)], False,
                                                        component=False, linkages=fill)], [], 0x300, "Swatch")

    # The plan twice: its "Walls" level hidden in the first attachment only.
    twice = (attachment_record(v8, 0xE81, "plan.dgn", [level_mask(v8, 0xE83, hidden_levels={1})])
             + attachment_record(v8, 0xE82, "plan.dgn", master=(30.0 * UORS, 0.0, 0.0)))
    design(v8, tmp, out, "twice.dgn", [], twice, 0x300, "Twice")

    # The plan with the level table the host keeps for it, stored after the host's own.
    # A second table for the same attachment (every level off) is not used; one whose owner is no
    # element stays among the non-model elements.
    off = [level[:7] + (0x0240,) + level[8:] for level in KEPT_LEVELS]
    # Its override shows the plan's (undisplayed) attachment of detail.dgn, whose "Walls" the table
    # kept for the override has off.
    kept_override = override_record(v8, KEPT_OVERRIDE, [DETAIL_ATTACHMENT], display=True)
    design(v8, tmp, out, "kept.dgn", [], attachment_record(v8, KEPT_ATTACHMENT, "plan.dgn", [kept_override], nest=1),
           0x300, "Kept",
           extra=owned_level_records(v8, 0x900, KEPT_ATTACHMENT, KEPT_LEVELS)
           + owned_level_records(v8, 0x950, KEPT_ATTACHMENT, off) + owned_level_records(v8, 0x9A0, 0xDEAD, off)
           + owned_level_records(v8, 0x9F0, KEPT_OVERRIDE, [level[:7] + ((0x0240,) if level[2] == "Walls" else (0x0260,)) + level[8:] for level in KEPT_LEVELS]))

    # A DWG file and a design named as one, side by side.
    v8.write(f"{out}/site.dwg", b"AC1032" + bytes(250))
    with open(f"{out}/detail.dgn", "rb") as f:
        v8.write(f"{out}/design.dwg", f.read())
    design(v8, tmp, out, "dwg.dgn", [], attachment_record(v8, 0xEA1, "site.dwg", master=(10.0 * UORS, 0.0, 0.0))
           + attachment_record(v8, 0xEA2, "design.dwg", master=(40.0 * UORS, 0.0, 0.0)), 0x300, "Dwg")

    # A chain 17 attachments deep: chain_00 holds the first.
    for i in range(18):
        graphic = [line(v8, 0xD01, 1, (0, i), (10, i))]
        control = attachment_record(v8, 0xE31, f"chain_{i + 1:02d}.dgn", nest=30) if i < 17 else []
        design(v8, tmp, out, f"chain_{i:02d}.dgn", graphic, control, 0x300)
    # A attaches B and B attaches A, each showing further levels.
    design(v8, tmp, out, "cycle_a.dgn", [line(v8, 0xD01, 1, (0, 0), (4, 0))],
           attachment_record(v8, 0xE51, "cycle_b.dgn", nest=10, master=(0.0, UORS, 0.0)), 0x300)
    design(v8, tmp, out, "cycle_b.dgn", [line(v8, 0xD01, 1, (0, 0), (4, 0))],
           attachment_record(v8, 0xE52, "cycle_a.dgn", nest=10, master=(0.0, UORS, 0.0)), 0x300)
    design(v8, tmp, out, "self.dgn", [line(v8, 0xD01, 1, (0, 0), (5, 5))],
           attachment_record(v8, 0xE41, "self.dgn", nest=3, master=(UORS, 0.0, 0.0)), 0x300)

    # Forty small designs and an attachment of each, then sixty names that are not there.
    small = [line(v8, 0xD01, 1, (0, 0), (1, 1))]
    for i in range(40):
        design(v8, tmp, out, f"n{i:02d}.dgn", small, [], 0x300)
    many = []
    for i in range(100):
        many += attachment_record(v8, 0x1000 + i, f"n{i:02d}.dgn", master=(i * UORS, 0.0, 0.0))
    design(v8, tmp, out, "many.dgn", small, many, 0x300)

    # Hostile attachments, then a line that must still draw.
    with open(f"{out}/plan.dgn", "rb") as f:
        whole = f.read()
    v8.write(f"{out}/cut.dgn", whole[:len(whole) // 3])
    bomb = f"{tmp}/bomb.dgn"
    v8.load_folder(bomb, graphic=[line(v8, 0xD01, 1, (0, 0), (1, 1))], extra_chunks=3)
    v8.pack_folder(bomb, f"{out}/bomb.dgn")
    v8.write(f"{out}/fake.dgn", b"AC1032" + bytes(250))
    square = [(0, 0), (0, 10000), (10000, 10000), (10000, 0), (0, 0)]
    hostile = []
    for handle, name, body in [
        (0xF01, "/etc/passwd", {}),
        (0xF02, "..\\..\\x.dgn", {}),
        (0xF03, "cut.dgn", {}),
        (0xF04, "bomb.dgn", {}),
        (0xF05, "fake.dgn", {}),
        (0xF06, "plan.dgn", dict(clip=[(math.nan, math.nan)] * 5)),
        (0xF07, "plan.dgn", dict(clip=[(4294967295.0, 4294967295.0)] + square[1:], master=(UORS, 0.0, 0.0))),
        (0xF08, "plan.dgn", dict(clip=[(0, 0), (10000, 10000)], master=(2 * UORS, 0.0, 0.0))),
        (0xF09, "plan.dgn", dict(clip=square, count=0xFFFF)),
        (0xF0A, "plan.dgn", dict(clip=square, links_after=clip_element_linkage(v8, 0xD02))),
    ]:
        hostile += attachment_record(v8, handle, name, **body)
    design(v8, tmp, out, "hostile.dgn", [line(v8, 0xD02, 1, (0, -1), (10, -1))], hostile, 0x300)


def seed_records(v8):
    """Single records and runs for the element record fuzzer: the host's attachment with its level
    mask and override, an order, the hostile attachments, a level table that belongs to an
    attachment (whole, cut, and as a run with its levels)."""
    square = [(0, 0), (0, 10000), (10000, 10000), (10000, 0), (0, 0)]
    host = attachment_record(v8, PLAN_ATTACHMENT, "PLAN.DGN", [level_mask(v8, 0xE03, hidden_levels={2}),
                                                               override_record(v8, 0xE04, [DETAIL_ATTACHMENT], True)],
                             logical="plan", master=HOST_MASTER, scale=HOST_SCALE, nest=1, clip=HOST_CLIP)
    seeds = {"reference_attachment": host[0], "reference_override": host[2],
             "reference_order": order_record(v8, 0xE05, [PLAN_ATTACHMENT, MISSING_ATTACHMENT]),
             "reference_order_claims": v8.element_record(66, 0, 33, 0xE06, body=struct.pack("<iI", 0, 0xFFFFFFFF)),
             "reference_clip_nan": attachment_record(v8, 0xF06, "p.dgn", clip=[(math.nan, math.nan)] * 5)[0],
             "reference_clip_big": attachment_record(v8, 0xF07, "p.dgn", clip=[(4294967295.0, 0)] + square[1:])[0],
             "reference_clip_count_past": attachment_record(v8, 0xF09, "p.dgn", clip=square, count=0xFFFF)[0],
             "reference_masks_only": attachment_record(v8, 0xF0A, "p.dgn", clip=[(SEP, 0)] + square)[0],
             "reference_clip_element_rotation": attachment_record(
                 v8, 0xF0C, "p.dgn", clip=[(SEP, 0)] + square,
                 links_after=clip_element_linkage(v8, 0xF0C) + clip_rotation_linkage(v8, QUARTER))[0],
             "reference_body_cut": v8.element_record(100, 0x2000, 0, 0xF0B, count=0, body=attachment_body()[:100])}
    kept = owned_level_records(v8, 0x900, KEPT_ATTACHMENT, KEPT_LEVELS)
    seeds["reference_level_table_owned"] = kept[0]
    seeds["reference_level_table_owned_cut"] = kept[0][:-12]
    runs = {"run_reference_host": b"".join(host), "run_reference_level_table": b"".join(kept)}
    return seeds, runs


if __name__ == "__main__":
    import shutil
    import sys
    import tempfile

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_v8

    work = tempfile.mkdtemp()
    try:
        make_references(sys.argv[1], work, make_v8)
    finally:
        shutil.rmtree(work)
