#!/usr/bin/python3
"""Adds the V7 tag designs to the v7_reader corpus: the sound 2D and 3D designs (two sets of one
name, empty and duplicate definition names, every value type, a tag associated with a shape stored
after it) and the hostile ones (a binary length past the element, a definition count past the
element, a tag naming no set)."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_tags_gen  # noqa: E402

seeds = [("tags2d.dgn", v7_tags_gen.tags2d()), ("tags3d.dgn", v7_tags_gen.tags3d()),
         ("tags_unkeyed.dgn", v7_tags_gen.tags_unkeyed())] + v7_tags_gen.hostile()
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
