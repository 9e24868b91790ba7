#!/usr/bin/python3
"""Adds the title text and section marker seeds to the corpus of element_record: every record of
detailing_gen's TITLES (2D and 3D: the cell, its lines, arcs, ellipse, text nodes and texts), one
record a seed, and each symbol as a run of its cell and components (complete, missing and
surplus), one run a seed. Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import detailing_gen  # noqa: E402

out = HERE / "corpus"
singles = []
for is3d in (False, True):
    for handle, kind, origin, what, have, texts in detailing_gen.TITLES:
        records = detailing_gen.title_records(handle, kind, origin, have, texts, is3d)
        singles += records
        name = ("title" if kind == 2 else "section") + "_" + what + ("3d" if is3d else "")
        (out / f"run_detailing_{name}.rec").write_bytes(b"".join(records))
# The same record comes once.
seen = []
for record in singles:
    if record not in seen:
        seen.append(record)
for i, record in enumerate(seen):
    (out / f"detailing_titles_{i}.rec").write_bytes(record)
