#!/usr/bin/python3
"""Adds the ordinate, note and label-line dimension seeds to the corpus of element_record: every
record of dims_ordinate_gen's dims_ordinate.dgn (stacked, unstacked, flipped, signed and turned
ordinates, a start value), dims_note.dgn (notes with landings, a curved leader and text along the
leader; label lines in modes 0 and 6, rightwards and leftwards) and dims_ordinate_hostile.dgn (255
stacked ordinates, NaN and infinite points and offsets, sizes that are no number, a note leader of
one point, a curved leader of one repeated point, a label line of length 0), one record a seed.
Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_ordinate_gen  # noqa: E402
import make_v8  # noqa: E402

out = HERE / "corpus"
for name, records in (("dims_ordinate", dims_ordinate_gen.ordinate_records),
                      ("dims_note", dims_ordinate_gen.note_records),
                      ("dims_ordinate_hostile", dims_ordinate_gen.hostile_records)):
    for i, record in enumerate(records(make_v8)):
        (out / f"{name}_{i}.rec").write_bytes(record)
