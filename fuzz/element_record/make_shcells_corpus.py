#!/usr/bin/python3
"""Adds the shared cell seeds to the corpus of element_record: every definition and instance
record of shcells_gen's shared_cells.dgn, the regions of its patterns.dgn, its tags and tag sets
(hostile ones among them), a tag associated with an instance, the 2D definitions of
shared_styles.dgn, one record a seed,
and runs of a definition with its components (BOX, the definition holding an instance of itself,
the first links of the 100-deep chain, shared_styles.dgn's ORDER with its priorities and tag set),
each run one seed. Run after make_corpus.py."""
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import shcells_gen  # noqa: E402

out = HERE / "corpus"
definitions = shcells_gen.definition_records(make_v8)
singles = shcells_gen.instance_records(make_v8) + definitions[:12] + shcells_gen.pattern_records(make_v8)
# Tags of each value type and the hostile one, and tag sets: whole, empty, and stating more than
# they hold.
singles += shcells_gen.tag_records(make_v8) + shcells_gen.hostile_tag_records(make_v8)
singles += [make_v8.element_record(39, 0, 0, 0x5000, body=shcells_gen.tag_set_body(make_v8, d, size))
            for d, size in ((shcells_gen.TAG_DEFINITIONS, None), ([], None), (shcells_gen.TAG_DEFINITIONS[:1], 0xFFFFFFFF))]
# A tag associated with the instance it describes; the 2D definitions of shared_styles.dgn.
singles.append(make_v8.element_record(
    37, 0x1000, 64, 0x5110, display=make_v8.display_record(props=0x0800, color=3),
    body=shcells_gen.tag_body((0.0, 0.0, 0.0), 0, 1, b"Widget\0", height=2.0 * make_v8.UORS, font=shcells_gen.TAG_FONT),
    linkages=make_v8.dependency_linkage(10007, 0, 0, 1, struct.pack("<Q", shcells_gen.TAG_SET)) +
    shcells_gen.association_linkage(make_v8, 0x3001)))
styled = shcells_gen.styled_definition_records(make_v8)
singles += styled
for i, record in enumerate(singles):
    (out / f"shcells_{i}.rec").write_bytes(record)
runs = {"styled_order": styled[4:], "box": definitions[0:4], "nest": definitions[4:7], "self": definitions[7:10], "chain": definitions[10:40]}
for name, records in runs.items():
    (out / f"run_shcells_{name}.rec").write_bytes(b"".join(records))
