#!/usr/bin/python3
"""Adds the radial dimension seeds to the corpus of element_record: every dimension record of
dims_radial_gen's dims_radial.dgn (radius and diameter in each terminator arrangement, on the
opposite side, with a landing and inside the circle, parallel and perpendicular diameters, centre
marks with and without extension lines) and dims_radial_hostile.dgn (a radius of 0, NaN, infinite
and huge points, 255 leader points, sizes, texts and rotations that are no number), one record a
seed. Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_radial_gen  # noqa: E402
import make_v8  # noqa: E402

out = HERE / "corpus"
cases = len(dims_radial_gen.radial_cases())
for name, records in (("dims_radial", lambda v8: dims_radial_gen.radial_records(v8)[:cases]),
                      ("dims_radial_hostile", dims_radial_gen.radial_hostile_records)):
    for i, record in enumerate(records(make_v8)):
        (out / f"{name}_{i}.rec").write_bytes(record)
