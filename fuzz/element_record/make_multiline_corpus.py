#!/usr/bin/python3
"""Adds the multiline seeds to the corpus of element_record: every record of the multiline
generator's designs (walls with caps, joints, breaks, fills and line style scales; counts past
the record, a break count past the breaks, a zero normal), the multiline style table and its
style records, one record a seed, and each design's multilines as one run."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import multiline_gen  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
for name, make in multiline_gen.DESIGNS.items():
    stem = name[:-4]
    records = make()
    for i, record in enumerate(records):
        (out / f"{stem}_{i}.rec").write_bytes(record)
    (out / f"run_{stem}.rec").write_bytes(b"".join(records))
for i, record in enumerate(multiline_gen.style_table(0x100, multiline_gen.STYLES)):
    (out / f"multiline_style_{i}.rec").write_bytes(record)
