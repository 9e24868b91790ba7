#!/usr/bin/python3
"""Writes the seed corpus of rsc_linestyle: every line style resource file of the fixture
generator (a file of every resource kind, a second file, hostile counts, a cut name), one file a
seed."""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import linestyle_gen  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
linestyle_gen.write_rsc_files(out)
# Point symbols with V7 and V8 element data, sound and with element word counts of 0 and past
# the data.
import symbols_gen  # noqa: E402

symbols_gen.write_files(out)
# Line points whose V7 (3D) and V8 point symbols carry whole elements, as the symbol font builds
# them into glyphs and drawn cells, and the same with a second element claiming 0 words or more
# than the data holds.
import rsc_symbols_gen  # noqa: E402

(out / "rsc_symbols.rsc").write_bytes(rsc_symbols_gen.rsc_file())
for name, data in rsc_symbols_gen.HOSTILE_FILES.items():
    (out / name).write_bytes(rsc_symbols_gen.rsc_file(**data))
