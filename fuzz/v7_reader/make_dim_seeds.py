#!/usr/bin/python3
"""Adds the V7 dimension designs to the v7_reader corpus: the hostile one (255 points claimed of two
held, an option block past the element, a point of mode 3, texts past the element, a block of
length 0), vertex fraction linkages (one shorter than the points), and the mixed design whose
dimension and multiline points are associated with a line and an arc beside two shared cell
instances."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_dims_gen  # noqa: E402
import v7_mixed_gen  # noqa: E402

seeds = [("dims_hostile.dgn", v7_dims_gen.hostile()), ("dims_fractions.dgn", v7_dims_gen.fractions()),
         ("mixed.dgn", v7_mixed_gen.mixed())]
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
