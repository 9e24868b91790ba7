#!/usr/bin/python3
"""Writes the seed corpus of element_record: every element record of the V8 fixture generator's
records.dgn (lines, a complex header and its components, an unknown type, linkages of every kind,
damaged linkage areas), one record a seed, so that no binary is checked in."""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
groups = {"model": make_v8.model_records(), "nonmodel": make_v8.nonmodel_records(),
          "damaged": make_v8.damaged_records()}
for group, records in groups.items():
    for i, record in enumerate(records):
        (out / f"{group}_{i}.rec").write_bytes(record)
