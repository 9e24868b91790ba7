#!/usr/bin/python3
"""Adds the V7 multiline designs to the v7_reader corpus: multilines with caps, breaks, patterns,
custom styles and every association kind, a cycle of three, overstated counts and a multiline
associated with itself."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_mlines_gen  # noqa: E402

seeds = [("mlines.dgn", v7_mlines_gen.mlines()), ("mlines_hostile.dgn", v7_mlines_gen.hostile())]
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
