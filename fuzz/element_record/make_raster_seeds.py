#!/usr/bin/python3
"""Adds the raster attachment seeds of element_record to its corpus: an attachment (with its frame
link) and its geo, render and clip components, alone and as a run, a raster frame, a clip
component whose count passes its record and a geo component cut short."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import raster_gen  # noqa: E402

out = HERE / "corpus"
seeds, runs = raster_gen.seed_records(make_v8)
for name, record in {**seeds, **runs}.items():
    (out / f"{name}.rec").write_bytes(record)
