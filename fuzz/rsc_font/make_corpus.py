#!/usr/bin/python3
"""Writes the seed corpus of rsc_font: every library of the resource font library generator
(stroke and filled fonts, unpadded names, renumbered indices, a short name list, hostile counts,
strokes past the end, a run longer than its words), one library a seed."""
import pathlib
import shutil
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_rsc  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
with tempfile.TemporaryDirectory() as tmp:
    make_rsc.write_all(tmp)
    for path in sorted(pathlib.Path(tmp).iterdir()):
        shutil.copy(path, out / path.name)
