#!/usr/bin/python3
"""Adds the V7 shared cell designs to the v7_reader corpus: definitions and instances in 2D and 3D
(an instance before its definition, a name padded with blanks, an association id linkage, a vertex
linkage), a definition whose component words run past the file, one cut inside its fields and an
instance whose name extension has no zero byte."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_shcells_gen  # noqa: E402

seeds = [("shcells2d.dgn", v7_shcells_gen.shcells2d()), ("shcells3d.dgn", v7_shcells_gen.shcells3d())]
seeds += v7_shcells_gen.hostile()
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
