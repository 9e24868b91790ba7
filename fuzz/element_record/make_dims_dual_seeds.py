#!/usr/bin/python3
"""Adds the dual-unit and multiline dimension seeds to the corpus of element_record: every
dimension record of dims_dual_gen's dims_dual.dgn (metres over feet and inches: simple, equal,
stacked and limit texts, prefix and suffix pairs, symbols, alternate formats), dims_multiline.dgn
(text items: line breaks, "*" for the value, justification, small script, slant) and
dims_dual_hostile.dgn (dual texts without their tolerance option, secondary ratios of 0 and NaN,
items keyed past the segments, an item of 4095 characters, items of NaN sizes), one record a seed.
The two hostile records of 10^4 items and of a line of 10^5 characters (1 MB and 100 kB) stay out:
a seed that large slows every run, and smaller records already carry the same text items. Run
after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_dual_gen  # noqa: E402
import make_v8  # noqa: E402

LARGEST = 64 * 1024
out = HERE / "corpus"
dual = len(dims_dual_gen.dual_cases())
for name, records in (("dims_dual", lambda v8: dims_dual_gen.dual_records(v8)[:dual]),
                      ("dims_multiline", dims_dual_gen.multiline_records),
                      ("dims_dual_hostile", dims_dual_gen.hostile_records)):
    for i, record in enumerate(records(make_v8)):
        if len(record) <= LARGEST:
            (out / f"{name}_{i}.rec").write_bytes(record)
