#!/usr/bin/python3
"""Adds V7 raster header seeds to the v7_reader corpus: headers of formats 9 and 2 by rows and by
columns with their data elements, a 3D one, a copy cut inside a data element and one whose
header claims more component words than the file holds; raster references, and a copy of them cut
inside the first one's components."""
import pathlib
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import raster_header_gen  # noqa: E402

with tempfile.TemporaryDirectory() as tmp:
    raster_header_gen.make_v7_rasters(tmp)
    for name in ("raster2d", "raster3d"):
        data = (pathlib.Path(tmp) / "raster_header" / f"{name}.dgn").read_bytes()
        (HERE / "corpus" / f"v7_{name}.dgn").write_bytes(data)
    data = (pathlib.Path(tmp) / "raster_header" / "raster2d.dgn").read_bytes()
    (HERE / "corpus" / "v7_raster_cut.dgn").write_bytes(data[:1536 + 300])
    # The first header (after the 1536-byte settings element) claims 0x7FFF0000 component words.
    claimed = bytearray(data)
    claimed[1536 + 36:1536 + 40] = bytes([0xFF, 0x7F, 0x00, 0x00])
    (HERE / "corpus" / "v7_raster_claimed.dgn").write_bytes(bytes(claimed))
    refs = (pathlib.Path(tmp) / "raster_header" / "raster_refs.dgn").read_bytes()
    (HERE / "corpus" / "v7_raster_refs.dgn").write_bytes(refs)
    (HERE / "corpus" / "v7_raster_refs_cut.dgn").write_bytes(refs[:1536 + 260])
