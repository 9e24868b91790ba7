#!/usr/bin/python3
"""Adds the B-spline surface seeds to the corpus of element_record: every record of the surface
generator's designs (surface headers open, closed, rational and trimmed, their pole and weight
rows, knots and boundaries), one record a seed, and each surface's records as one run."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import bspline_surface_designs as gen  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
for i, surface in enumerate(gen.SURFACES):
    records = gen.surface_records(make_v8, 0x7000 + 0x100 * i, surface)
    seen = set()
    for k, record in enumerate(records):
        key = (record[4:6], len(record))
        if key in seen:
            continue
        seen.add(key)
        (out / f"bsurface_{i}_{k}.rec").write_bytes(record)
    (out / f"run_bsurface_{i}.rec").write_bytes(b"".join(records))
