#!/usr/bin/python3
"""Adds the dimension text item seeds to the corpus of linkages: 22238 text item linkages (type 5)
in a raw linkage area (behind a 0 byte) as dims_dual_gen writes them for multiline dimension texts
(a line break and right justification, small script, slant, several items of two keys in one
area, an item of 4095 characters in a linkage of scaled size) and ones a reader must refuse or
survive (a string length past the record, a negative one, an embedded text attribute record
whose size runs past the record, the record cut inside its attributes); and the embedded text
attribute records alone (behind a 2 byte). Run after make_corpus.py."""
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_dual_gen as gen  # noqa: E402

out = HERE / "corpus"
slant = gen.attribute_record(slant=0.3)
small = gen.attribute_record(subscript=True)
items = {
    "text_item_break_right": gen.text_item_data("R*", line_break=True, justification=13),
    "text_item_subscript": gen.text_item_data("2", attributes=small),
    "text_item_slant": gen.text_item_data("slanted", attributes=slant),
    "text_item_4095": gen.text_item_data("*" + "W" * 4094),
    "text_item_string_past": gen.text_item_data("short", string_bits=0x7FF8),
    "text_item_string_negative": gen.text_item_data("neg", string_bits=-8),
}
# The embedded record's header word claims 512 bytes of a record that holds 16.
past = bytearray(gen.text_item_data("past"))
struct.pack_into("<H", past, len(past) - 2 - 16, 0x10FF)
items["text_item_attributes_past"] = bytes(past)
for name, data in items.items():
    (out / f"{name}.bin").write_bytes(b"\0" + gen.dimension_linkage(data))
whole = gen.dimension_linkage(gen.text_item_data("cut", attributes=slant))
(out / "text_item_cut.bin").write_bytes(b"\0" + whole[:len(whole) - 12])
area = b"".join(gen.dimension_linkage(gen.text_item_data(t, key=k, line_break=b))
                for t, k, b in (("Length *", 0, True), ("two lines", 0, False), ("key 1", 1, False)))
(out / "text_item_area.bin").write_bytes(b"\0" + area)
for name, record in (("slant", slant), ("subscript", small)):
    (out / f"text_item_attributes_{name}.bin").write_bytes(b"\2" + record)
