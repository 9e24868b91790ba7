#!/usr/bin/python3
"""Writes the seed corpus of element_chunk: the V8 fixture generator's element chunks inflated
(graphic elements, nested complex elements, non-model and control elements, hostile complex
headers), one whose counts claim 2^32 - 1 records, and the damage that once ended a drawing or
went unsaid: an attribute index of 0, a chain component of another kind, a chunk count short of
its records."""
import pathlib
import shutil
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402


def inflated(chunk):
    return chunk[:16] + zlib.decompress(chunk[16:])


out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
for name, records in [("model", make_v8.model_records()), ("complex", make_v8.complex_records()),
                      ("nonmodel", make_v8.nonmodel_records()), ("control", make_v8.control_records()),
                      ("damaged", make_v8.damaged_records()),
                      ("hostile", make_v8.hostile_complex_records()[:40])]:
    (out / name).write_bytes(inflated(make_v8.records_chunk(1, records)))
claims = make_v8.element_record(make_v8.CELL, 0x3000, 64, 0x701, display=make_v8.display_record(),
                                count=0xFFFFFFFF, body=b"\0" * 4)
(out / "claims").write_bytes(struct.pack("<IIII", 0xFFFFFFFF, 2, 1, 0xFFFFFFFF) + claims +
                             b"".join(make_v8.model_records()))


def with_word(record, offset, fmt, value):
    return record[:offset] + struct.pack(fmt, value) + record[offset + struct.calcsize(fmt):]


nested = make_v8.complex_records()
# The cell header's attribute index 0: repaired, read without linkages.
(out / "attribute_index_0").write_bytes(
    inflated(make_v8.records_chunk(1, [with_word(nested[0], 12, "<I", 0)] + nested[1:])))
# A complex chain (record 6) whose first line became a colour table (type 5): its drawing refuses it.
(out / "chain_component_kind").write_bytes(
    inflated(make_v8.records_chunk(1, nested[:7] + [with_word(nested[7], 4, "<H", 5)] + nested[8:])))
# A count of half the records: the rest are lost, counted and told.
short = inflated(make_v8.records_chunk(1, make_v8.model_records()))
(out / "count_short").write_bytes(struct.pack("<I", len(make_v8.model_records()) // 2) + short[4:])
# The bodies' own counts and the first linkage word gone wild: a line string of 2^31 - 1 vertices,
# an ellipse axis that is no number, a shape whose gradient linkage claims 2^16 bytes.
geometry = make_v8.geometry_records(False)
(out / "body_count").write_bytes(
    inflated(make_v8.records_chunk(1, [geometry[0], with_word(geometry[1], 108, "<I", 0x7FFFFFFF)] + geometry[2:])))
arcs = make_v8.arc_records(False)
(out / "body_nan").write_bytes(
    inflated(make_v8.records_chunk(1, [with_word(arcs[0], 108, "<Q", 0x7FF8000000000001)] + arcs[1:])))
gradients = make_v8.gradient_records()
first = gradients[0]
linkage_at = 4 + 2 * struct.unpack_from("<I", first, 12)[0]
(out / "linkage_size").write_bytes(
    inflated(make_v8.records_chunk(1, [with_word(first, linkage_at, "<H", 0x5FFF)] + gradients[1:])))
