#!/usr/bin/python3
"""Adds the periphery seeds to the corpus of linkages: filter member linkages in a raw linkage area
(behind a 0 byte: whole, of the header word alone, a text length past the data) and binary XML
X-attributes (behind an odd byte and the handler id: the periphery generator's template parameters,
one cut short, one whose string runs past its data, one nested deep). Run after make_corpus.py."""
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import periphery_gen as pg  # noqa: E402

out = HERE / "corpus"
members = {
    "filter_member": pg.filter_member(3, 5, "level-name", "Wall*"),
    "filter_member_empty": pg.filter_member(1, -1, "", ""),
    "filter_member_header_only": struct.pack("<HH", 0x1001, 22237),
    "filter_member_past": struct.pack("<HH", 0x100B, 22237) + struct.pack("<IhHIII", 1, 2, 0, 0x7FFFFFFF, 0, 0),
}
for name, block in members.items():
    (out / f"{name}.bin").write_bytes(b"\0" + block)
params = pg.bin_xml("Ustn_ElementParams", pg.TEMPLATE_ENTRIES)
cut = params.index(b"\xfa")
deep = pg.bin_xml("R", [(["A"] * 80, ("bool", True))])
xml = {
    "bin_xml": params,
    "bin_xml_cut": params[: len(params) // 2],
    "bin_xml_string_past": params[:cut] + b"\xfa\xf2\xff\x7f" + params[cut + 3:],
    "bin_xml_deep": deep,
}
for name, data in xml.items():
    (out / f"{name}.bin").write_bytes(b"\x01" + struct.pack("<I", 0x56FF0001) + data)
