#!/usr/bin/python3
"""Adds the area pattern seeds to the corpus of linkages: the linear and cross pattern linkages
of shcells_gen's patterns.dgn (with and without a colour, and the too-fine one) and the
dependency linkage an instance names its definition by, and a tag's association with an instance,
each behind a 0 byte. Run after
make_corpus.py."""
import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import shcells_gen  # noqa: E402

out = HERE / "corpus"
g = shcells_gen
records = [g.pattern_linkage(make_v8, r["kind"], r["families"], r["color"]) for r in g.PATTERN_REGIONS.values()]
records += [g.pattern_linkage(make_v8, 1, [(0.5, 1.0), (0.55, 1.0)]),
            g.pattern_linkage(make_v8, 0, [(0.0, g.TINY["spacing"])]),
            make_v8.dependency_linkage(10000, 0, 0, 1, struct.pack("<Q", g.DEF_HANDLES["BOX"])),
            make_v8.dependency_linkage(10004, 0, 0, 0xFFFF, struct.pack("<Q", 1)),
            g.association_linkage(make_v8, g.DEF_HANDLES["BOX"])]
for i, record in enumerate(records):
    (out / f"pattern_{i}.bin").write_bytes(b"\0" + record)

# The hatch definition linkages of dwg_hatch_gen's dwg_patterns.dgn, and one whose line count
# claims 65535 lines behind a single one.
import dwg_hatch_gen  # noqa: E402

dwg = [dwg_hatch_gen.dwg_linkage(make_v8, r["lines"]) for r in dwg_hatch_gen.REGIONS.values()]
dwg.append(dwg_hatch_gen.dwg_linkage(make_v8, dwg_hatch_gen.SHAPE["lines"]))
claims = dwg_hatch_gen.dwg_linkage(make_v8, [(0.0, (0.0, 0.0), (0.0, 1.0), [1.0, -1.0])])
dwg.append(claims[:8] + struct.pack("<H", 0xFFFF) + claims[10:])
for i, record in enumerate(dwg):
    (out / f"dwg_pattern_{i}.bin").write_bytes(b"\0" + record)
