#!/usr/bin/python3
"""Writes the seed corpus of element_record: every element record of the V8 fixture generator's
records.dgn (lines, a complex header and its components, an unknown type, linkages of every kind,
damaged linkage areas), its text elements in every text form (and hostile ones) and of its nested
complex elements, levels, the colour table, views and level masks, the geometry elements in 2D and
3D, the ellipses, arcs and chains in 2D and 3D with their hostile forms, the cells and stores in 2D
and 3D (and a store component claiming 2^32 - 1 bytes), the text nodes with their texts (and
hostile ones), a raster reference with its texts (and one whose text claims more than it holds), one
record a seed; and runs of
records that nest complex headers (nested cells and chains, a component repeating its header's
id, a count of 2^31, a deep chain), each run one seed. The seeds of corpus/ that no script here
writes are findings of the fuzzer, kept as they were found: this script leaves them."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
groups = {"model": make_v8.model_records(), "nonmodel": make_v8.nonmodel_records(),
          "damaged": make_v8.damaged_records(), "complex": make_v8.complex_records(),
          "levels": make_v8.level_records(0x300) + [make_v8.color_table_record(0x3F0)],
          "views": make_v8.view_records(0x500),
          "text": make_v8.text_records() + make_v8.hostile_text_records(),
          "geometry": make_v8.geometry_records(False) + make_v8.geometry_records(True),
          "arcs": make_v8.arc_records(False) + make_v8.arc_records(True) + make_v8.arc_hostile_records(),
          "cells": make_v8.cell_records(False) + make_v8.cell_records(True)}
for group, records in groups.items():
    for i, record in enumerate(records):
        (out / f"{group}_{i}.rec").write_bytes(record)
hostile = make_v8.hostile_complex_records()
runs = {"nested": make_v8.complex_records(), "repeats": hostile[:3], "claims": hostile[3:5],
        "chain": hostile[5:105] + hostile[-1:], "arc_chains": make_v8.arc_records(False),
        "arc_chains3d": make_v8.arc_records(True), "arc_hostile": make_v8.arc_hostile_records(),
        "cells": make_v8.cell_records(False), "cells3d": make_v8.cell_records(True)}
for name, records in runs.items():
    (out / f"run_{name}.rec").write_bytes(b"".join(records))
# Text nodes: each node record and its texts, the hostile nodes, and one node with its texts as a run.
nodes = [r for node in make_v8.TEXT_NODES for r in make_v8.node_records(node)] + make_v8.hostile_text_node_records()
for i, record in enumerate(nodes):
    (out / f"text_nodes_{i}.rec").write_bytes(record)
(out / "run_text_node.rec").write_bytes(b"".join(make_v8.text_node_run()))
# A store component whose size word claims 2^32 - 1 bytes over the 100 it holds.
huge = bytearray(make_v8.store_component(0xE30, 3, bytes(100)))
huge[36:40] = b"\xff\xff\xff\xff"
(out / "store_size_huge.rec").write_bytes(bytes(huge))
# A camera view whose rotation is all zero: its camera derivations give no finite numbers.
degenerate = make_v8.view_body(rotation=(0.0,) * 9, flags=0x400800, flags2=0, focal=0.0, delta=(0.0, 0.0, 0.0),
                               aux=0.0, rect=(0, 0, 0, 0))
(out / "view_camera_degenerate.rec").write_bytes(make_v8.element_record(98, 0x6000, 0, 7, count=0, body=degenerate))

# A design-file header (type 9) marked graphic whose body ends four bytes into a real, with a
# linkage and bytes past the record: a mutation the fuzzer found, kept as it was found.
(out / "header_short_body_cut_real.rec").write_bytes(bytes.fromhex(
    "00000000090000107e00000072000000400000000509000000000000000000e876487742000000000000008000080000"
    "000000000000030000080000000000000000000000000000000000000000000000000000640000000000000032000000"
    "00000000000000000000000003000000020016000000000000408f400000000000709740000000000000000000000000"
    "00000000a1ee7d9f5401ef3f000000000000000000000000000000007715f3d4eeaacf3f000000000000244000000000"
    "0000344000000000000000000100fffda9036d0065006700610020004d006100df006500010501000b10d48000100000"
    "000000000000000000000000000000000000000000f70000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000002500000000000000000000000000"
    "00044000000000"))
# A level whose override material text holds a stray quote, so that the joined form would split
# otherwise: found by the fuzzer, kept as it was found.
(out / "level_material_stray_quote.rec").write_bytes(bytes.fromhex(
    "000000005f000040580000003400000001000000050300000000000000000065640000000000000000001310d2564300"
    "0000160000000900000000000e000000fffd540069006e007400650064000000000000aa0016100056004300d2000000"
    "090000fdff000000000000230f10d25e010000004e000000fffd540069006e007400650064000000000000001310d256"
    "4800000016000000fffd2b00300022002b003000cfcf0200106100002900000000000400"))
# A 3D text node whose data is cut short, with a 32980 linkage of scaled size 0 (which takes the
# rest of the area) before a linkage of a higher id: found by the fuzzer, kept as it was found.
(out / "text_node_rest_linkage.rec").write_bytes(bytes.fromhex(
    "0000000007000030780000005400000040000000110b000800000000000000c876487742c0bdf0ffffffffff60dad9ff"
    "ffffffff0000000000000000808d5b00000000002d420f00000000000000000000000000030000ffffffff60dad9ffff"
    "ffffff0000000000000000808d5b000000000040423137434447456c650f000000000000000000000000070000000000"
    "0088d340abaaaaaa6a6e6900000000000affff601000ac07b400000000000000804f34c10b10f48000f8000000000a00"
    "00000000006ac840000000000051d48031304544696d43656e74657200f8000000000a0000000000006ac84000000000"
    "005101006120000140e85ae11f5d000000ba000000001076e0001061000000f017101058000000000000000010000000"
    "0000000000000000420048770042"))
# A raster reference whose texts 3 and 31 are string linkages, and one whose string linkage claims
# more text than it holds.
raster = make_v8.element_record(90, 0x0000, 0, 0xE40, body=bytes(16),
                                linkages=make_v8.string_linkage(3, "image.png") + make_v8.string_linkage(31, "maps"))
(out / "raster_reference_texts.rec").write_bytes(raster)
cut = bytearray(raster)
cut[-16:-12] = b"\xff\xff\x00\x00"
(out / "raster_reference_text_cut.rec").write_bytes(bytes(cut))
# B-spline curves: each record of the curve designs (headers, poles, knots, weights), each curve
# with its components as a run, and the hostile curves (2^32 - 1 poles, decreasing knots, NaN
# weights, no poles) as a run.
import bspline_gen  # noqa: E402
for is3d in (False, True):
    for i, curve in enumerate(bspline_gen.CURVES):
        records = bspline_gen.curve_records(make_v8, 0x5000 + 0x10 * i, curve, is3d)
        for k, record in enumerate(records):
            (out / f"bspline{'3d' if is3d else ''}_{i}_{k}.rec").write_bytes(record)
        (out / f"run_bspline{'3d' if is3d else ''}_{i}.rec").write_bytes(b"".join(records))
(out / "run_bspline_chain.rec").write_bytes(b"".join(bspline_gen.chain_records(make_v8, 0x5800, False)))
(out / "run_bspline_hostile.rec").write_bytes(b"".join(bspline_gen.hostile_records(make_v8)))
# Dimensions: one of every kind in 2D and 3D with their linkages, and bodies that do not hold
# together (counts and frames past the record, a text offset past the text area).
import dims_gen  # noqa: E402
for d3 in (False, True):
    for i, record in enumerate(dims_gen.dimension_records(make_v8.element_record, make_v8.display_record,
                                                          dims_gen.dimension_linkages, d3)):
        (out / f"dimension{'3d' if d3 else ''}_{i}.rec").write_bytes(record)
for i, record in enumerate(dims_gen.hostile_records(make_v8.element_record, make_v8.display_record)):
    (out / f"dimension_hostile_{i}.rec").write_bytes(record)
