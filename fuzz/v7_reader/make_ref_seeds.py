#!/usr/bin/python3
"""Adds the V7 reference attachment designs to the v7_reader corpus: the host attaching the plan
(a 5/9 attachment with masks, symbology words, a clip and a quarter turn, a 66/5 one with the
defaults, a reference order), the 3D attachment, and the hostile ones (a clip count past the
element, a negative clip count, a climbing name, a design attaching itself, an attachment cut
inside its transformation)."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import v7_refs_gen  # noqa: E402


seeds = [("refhost.dgn", v7_refs_gen.refhost()), ("refs3d.dgn", v7_refs_gen.refs3d())] + v7_refs_gen.hostile()
for name, data in seeds:
    (HERE / "corpus" / f"v7_{name}").write_bytes(data)
