#!/usr/bin/python3
"""Adds the raster header seeds of element_record to its corpus: a header and a component of each
format, a 65535 x 65535 header, a 3D header with vertices, a component cut short, one with odd
data and one whose linkage follows its data."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import raster_header_gen  # noqa: E402

out = HERE / "corpus"
for name, record in raster_header_gen.seed_records(make_v8).items():
    (out / f"{name}.rec").write_bytes(record)
