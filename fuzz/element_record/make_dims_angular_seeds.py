#!/usr/bin/python3
"""Adds the angular dimension seeds to the corpus of element_record: every record of
dims_angular_gen's dims_angular.dgn (each tool type, chained, stacked and reversed sweeps,
horizontal text, an arc size with extension lines parallel to its bisector) and
dims_angular_hostile.dgn (sweeps of 0 and of 2pi, coincident, NaN and infinite points, NaN
offsets with a leader, sizes that are no number, 255 points chained and stacked, a text wider
than the page, a leader of length 0), one record a seed. Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_angular_gen  # noqa: E402
import make_v8  # noqa: E402

out = HERE / "corpus"
for name, records in (("dims_angular", dims_angular_gen.angular_records),
                      ("dims_angular_hostile", dims_angular_gen.angular_hostile_records)):
    for i, record in enumerate(records(make_v8)):
        (out / f"{name}_{i}.rec").write_bytes(record)
