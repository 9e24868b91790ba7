#!/usr/bin/python3
"""Writes the seed corpus of linkages: every linkage of the V8 fixture generator's tables (fixed
layouts, proxies, a note with the wrong signature, a short byte array) behind a 0 byte, and its XML
X-attributes in both envelope formats behind a 1 byte and their handler id, text attribute linkages
behind a 2 byte, text bytes in every text form and code page behind a 4 byte and the text layout
linkages behind a 6 byte (laid out on a text node), so that no binary
is checked in."""
import pathlib
import shutil
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
records = [r[3] for r in make_v8.fixed_linkages()] + [r[2] for r in make_v8.raw_linkages()]
# The dependency, reference path, fill, gradient, pattern, seed point and line style kinds.
records += [r[3] for r in make_v8.typed_linkages()]
for i, record in enumerate(records):
    (out / f"linkage_{i}.bin").write_bytes(b"\0" + record)
for i, (handler, _, fmt, text) in enumerate(make_v8.XML_TEXTS):
    for f in (2, 3):
        (out / f"xml_{i}_format{f}.bin").write_bytes(b"\1" + struct.pack("<I", handler) + make_v8.xml_envelope(text, f))
# Text attribute linkages, and the text bytes of the generator's texts in each code page the
# fuzzer picks (byte 1: its index; byte 2: 0 a resource font, 1 TrueType).
for i, record in enumerate(make_v8.text_attribute_linkages()):
    (out / f"text_attributes_{i}.bin").write_bytes(b"\2" + record)
for name, page, font, data in make_v8.text_byte_samples():
    (out / f"text_bytes_{name}.bin").write_bytes(bytes([4, page, font]) + data)
# Text layout linkages: white space codes, an indentation with tab stops and one whose stop count
# overstates its bytes, and a string linkage whose byte count reaches past its block.
layout = [make_v8.white_space_linkage(list("tnpt")), make_v8.indentation_linkage(4.0, 1.0, [60.0, 30.0]),
          make_v8.indentation_linkage(0.0, 0.0, [])]
claimed = bytearray(make_v8.indentation_linkage(1.0, 2.0, [3.0]))
struct.pack_into("<I", claimed, 24, 0xFFFFFFFF)
layout.append(bytes(claimed))
long_string = bytearray(make_v8.user_linkage(22226, struct.pack("<II", 1, 400) + b"short"))
layout.append(bytes(long_string))
for i, record in enumerate(layout):
    (out / f"text_layout_{i}.bin").write_bytes(b"\0" + record)
    (out / f"text_node_layout_{i}.bin").write_bytes(b"\6" + record)
(out / "xml_proxy.bin").write_bytes(b"\1" + struct.pack("<I", 0x12345678) + b"proxy bytes")
# Dimension linkages (22238) of every type, alone and all in one area, and ones cut short.
import dims_gen  # noqa: E402
for i, (data, _) in enumerate(dims_gen.LINKAGES):
    block = dims_gen.linkage_block(data)
    (out / f"dimension_{i}.bin").write_bytes(b"\0" + block)
    (out / f"dimension_cut_{i}.bin").write_bytes(b"\0" + dims_gen.linkage_block(data[:len(data) // 2 & ~1]))
(out / "dimension_all.bin").write_bytes(b"\0" + b"".join(dims_gen.linkage_block(d) for d, _ in dims_gen.LINKAGES))
