#!/usr/bin/python3
"""Adds the detailing markers' seeds to the corpus of element_record: each arrow and detail marker
of detailing_gen's detailing_markers.dgn and detailing_markers3d.dgn (complete, missing and
surplus components) as a run of its cell header and components, one seed a marker, and the
pointer's complex shape with its line string and arc alone. Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import detailing_gen  # noqa: E402

out = HERE / "corpus"
for is3d in (False, True):
    dim = "3d" if is3d else "2d"
    for handle, kind, origin, what, _size, _flip, have, texts in detailing_gen.MARKERS:
        records = detailing_gen.marker_records(handle, kind, origin, have, texts, is3d)
        (out / f"run_markers_{handle:x}_{dim}.rec").write_bytes(b"".join(records))
    pointer = detailing_gen.marker_parts(0x3304, 3, (0, 0), dict(pointer=1, pointer_arcs=2), is3d)
    (out / f"run_marker_pointer_{dim}.rec").write_bytes(b"".join(pointer))
