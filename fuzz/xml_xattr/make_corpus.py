#!/usr/bin/python3
"""Writes the seed corpus of xml_xattr: the material design generator's material XML and the V8
fixture generator's XML X-attributes, each behind a mode byte (0 a material's text, 1 a map's, 2 the
X-attribute envelope in both formats), a map with layers and user-data groups, environments (3),
and the link generator's design-link texts (4 one node's XML, 5 an element's link-node records),
and the detailing generator's symbol records (6),
so that no binary is checked in."""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import material_designs  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
texts = [xml for _, _, _, xml in material_designs.TABLE_MATERIALS]
texts += [text for _, _, _, text in make_v8.XML_TEXTS]
MAP = ('<Map Type="1" Flags="23" Filename="layer.pma" pattern_mapping="6" pattern_scalemode="6" pattern_off="0" '
       'pattern_proj_angles.x="1.000000" pattern_proj_scale.z="45.000000" pattern_u_flip.y="3.000000" Extra="e">'
       '<Layer LayerType="IMAGE brick.jpg" LayerFlags="1" layer_blend="0.750000" LayerDataFlags="483">'
       '<UserData>noise 3</UserData></Layer><Layer LayerType="GAMMA" layer_color="2.200000"/>'
       '<Layer LayerType="TINT" layer_brightness.r="0.1"/><Layer LayerFlags="1"/>'
       '<Group a="1 &amp; &lt;2&gt;"><Inner b="&quot;q&quot;"/></Group><UserData>stray</UserData></Map>\r\n')
texts.append('<Material Flags="23839" material_version="7" Plain="v">' + MAP.strip() + '</Material>\r\n')
for i, text in enumerate(texts):
    (out / f"material_{i}.bin").write_bytes(b"\0" + text.encode("utf-8"))
    for fmt in (2, 3):
        (out / f"envelope_{i}_format{fmt}.bin").write_bytes(b"\2" + make_v8.xml_envelope(text, fmt))
(out / "map.bin").write_bytes(b"\1" + MAP.encode("utf-8"))

# Environments (mode 3): the periphery generator's entry, one with every layer, and hostile numbers.
import periphery_gen  # noqa: E402
ENVIRONMENTS = [
    periphery_gen.ENVIRONMENT,
    '<Environment VisCamera="true" BackgroundEnabled="true" Name="x"><Image MirrorImage="1" Origin.Y="-2.5" '
    'Projection="8"/><ImageCube File4="f" UseAntialiasing="-1"/><Gradient Grad2="TRUE" ZenithColor.R="0.5"/>'
    '<IndirectLayers><LightProbe File="p.hdr"/></IndirectLayers></Environment>',
    '<Environment FogColor.R="nan" FogColor.G="1e308" FogType="99999999999" FogEnd="-inf"/>',
]
for i, text in enumerate(ENVIRONMENTS):
    (out / f"environment_{i}.bin").write_bytes(b"\3" + text.encode("utf-8"))

# Design links (modes 4 and 5): every node text of the link generator's trees, and each tree's
# records as one element holds them (id, length, envelope), its hostile trees with the chain cut to
# 40 folders and the text past the cap left out (a seed of a megabyte slows every run).
import struct  # noqa: E402
import links_gen  # noqa: E402

trees = [links_gen.tree_records(links, root) for _, root, links, _ in links_gen.TREES]
trees.append([(1, links_gen.raw(1, "", 0, [2])), (2, links_gen.raw(1, "a", 1, [3])),
              (3, links_gen.raw(1, "b", 2, [2, 1, 4])), (4, links_gen.raw(9, "u", 3, fields={"url": "x"}))])
trees.append([(i, links_gen.raw(1, "f", i - 1, [i + 1])) for i in range(1, 41)])
n = 0
for t, records in enumerate(trees):
    element = b""
    for attribute_id, text in records:
        if n < 64:
            (out / f"link_node_{n}.bin").write_bytes(b"\4" + text.encode("utf-8"))
            n += 1
        envelope = make_v8.xml_envelope(text, 3 if attribute_id % 2 else 2)
        element += struct.pack("<II", attribute_id, len(envelope)) + envelope
    (out / f"link_tree_{t}.bin").write_bytes(b"\5" + element)

# Section clip X-attributes (mode 6 the data record, 7 the extension): the section clip
# generator's records, hostile ones among them.
import section_clips_gen  # noqa: E402
for i, clip in enumerate(section_clips_gen.CLIPS):
    name, origin, rotation, distances, length, flags, reserved, _ = clip
    (out / f"section_clip_data_{i}.bin").write_bytes(b"\6" + section_clips_gen.data_bytes(flags, reserved, distances,
                                                                                          rotation))
    (out / f"section_clip_ext_{i}.bin").write_bytes(b"\7" + section_clips_gen.ext_bytes(origin, rotation, length))
for i, (_, data, ext) in enumerate(section_clips_gen.HOSTILE):
    (out / f"section_clip_hostile_data_{i}.bin").write_bytes(b"\6" + data)
    if ext is not None:
        (out / f"section_clip_hostile_ext_{i}.bin").write_bytes(b"\7" + ext)
# Bytes past the layouts above 0x7F, which the comparison of what is kept must take as bytes.
_, longer_data, longer_ext = section_clips_gen.HOSTILE[2]
(out / "section_clip_high_tail_data.bin").write_bytes(b"\6" + longer_data + b"\xf0\x80\xff")
(out / "section_clip_high_tail_ext.bin").write_bytes(b"\7" + longer_ext + b"\xbf\x91")

# Detailing symbol records (mode 8): each generated symbol's records of handler 0x57000000 (id,
# length, data), the record cut short among them.
import detailing_gen  # noqa: E402

symbol_seeds = []
for _, kind, _, _, _, _ in detailing_gen.SYMBOLS:
    symbol_seeds.append([(4, detailing_gen.symbol_record(kind, flip=kind == 3,
                                                         radius=detailing_gen.DETAIL_RADIUS if kind == 4 else None)),
                         (1, detailing_gen.size_record(detailing_gen.SIZE_FACTOR[kind]))])
_, cut, size, _ = detailing_gen.HOSTILE[0]
symbol_seeds.append([(4, cut), (1, size)])
for i, records in enumerate(symbol_seeds):
    (out / f"symbol_records_{i}.bin").write_bytes(
        b"\10" + b"".join(struct.pack("<II", xid, len(data)) + data for xid, data in records))
