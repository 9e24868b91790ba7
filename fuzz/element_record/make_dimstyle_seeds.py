#!/usr/bin/python3
"""Adds the dimension style seeds to the corpus of element_record: every record of the dimension
style generator's designs (styles with all eight symbols and their cell names, unit labels and a
referenced style; a block cut short, a symbol name past its linkage, a style naming itself or a
missing style, a font number past the font table), one record a seed, and each design's table
as one run."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dimstyle_gen  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
for name, make in dimstyle_gen.DESIGNS.items():
    stem = name[:-4]
    records = make()
    for i, record in enumerate(records):
        (out / f"table_{stem}_{i}.rec").write_bytes(record)
    (out / f"run_{stem}.rec").write_bytes(b"".join(records))
