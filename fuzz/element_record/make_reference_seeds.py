#!/usr/bin/python3
"""Adds the reference attachment seeds of element_record to its corpus: an attachment with its
level mask and override (alone and as a run), a reference order (and one claiming 2^32 - 1
handles), clip points of NaN and 2^32 - 1, a masks-only clip, a clip count past the record and a
body cut short; one with a clip element (itself) and a clip rotation; a level table that belongs to
an attachment, whole, cut and with its levels."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import refs_gen  # noqa: E402

out = HERE / "corpus"
seeds, runs = refs_gen.seed_records(make_v8)
for name, record in {**seeds, **runs}.items():
    (out / f"{name}.rec").write_bytes(record)
