#!/usr/bin/python3
"""Adds the linear dimension seeds to the corpus of element_record: every record of dims_gen's
dims_linear.dgn (size, location, stacked and custom linear dimensions, each terminator, vertical
and horizontal text, fixed extension lines, leaders of each kind) and dims_linear_hostile.dgn
(coincident, NaN and infinite points, 255 points, texts wider than the page, leaders of length 0,
sizes and rotations that are no number, terminators of the option that lead nowhere), one record
a seed. Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_gen  # noqa: E402
import make_v8  # noqa: E402

out = HERE / "corpus"
for name, records in (("dims_linear", dims_gen.linear_records),
                      ("dims_linear_hostile", dims_gen.linear_hostile_records)):
    for i, record in enumerate(records(make_v8.element_record, make_v8.display_record)):
        (out / f"{name}_{i}.rec").write_bytes(record)
