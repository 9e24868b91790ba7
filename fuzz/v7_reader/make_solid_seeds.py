#!/usr/bin/python3
"""Adds the V7 cone, surface and solid designs to the v7_reader corpus: cones with and without a
quaternion, flag bit 15 set, a 2D cone turned by its angle, a surface of revolution and solids of
projection, a cone cut inside its second centre, surfaces whose component count runs past the file
or past their components, a boundary count larger than the components, a surface cut after its
count and a solid cut inside it."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_solids_gen  # noqa: E402

seeds = [("solids3d.dgn", v7_solids_gen.solids3d()), ("solids2d.dgn", v7_solids_gen.solids2d())]
seeds += v7_solids_gen.hostile()
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
