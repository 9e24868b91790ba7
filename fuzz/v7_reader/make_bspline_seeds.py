#!/usr/bin/python3
"""Adds the V7 B-spline designs to the v7_reader corpus: curves in 2D and 3D (open, rational,
closed, with knots, one in a complex chain), a surface with knots, boundaries, pole rows and
weights, a plane surface, and the hostile runs: a curve without its pole element, a surface of no
pole rows, and counts and boundary numbers past what their elements hold, each followed by a
line."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_bsplines_gen  # noqa: E402

seeds = [("bsplines2d.dgn", v7_bsplines_gen.bsplines2d()), ("bsplines3d.dgn", v7_bsplines_gen.bsplines3d()),
         ("bspline_plane.dgn", v7_bsplines_gen.plane()), ("bspline_chain.dgn", v7_bsplines_gen.chain())]
seeds += v7_bsplines_gen.hostile()
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
