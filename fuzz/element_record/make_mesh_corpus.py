#!/usr/bin/python3
"""Adds the matrix and mesh seeds to the corpus of element_record: every record of the mesh
generator's designs (mesh headers of the six kinds, matrix headers, integer and double data, the
hostile counts), one record a seed, and each design's records as one run."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import mesh_gen  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
for name, make in mesh_gen.MESHES.items():
    stem = name[:-4]
    records = make()
    # The large split designs give one seed of each kind of record rather than every one.
    seen = set()
    for i, record in enumerate(records):
        key = (record[4:6], len(record) > 4096)
        if stem == "mesh_splits" and key in seen:
            continue
        seen.add(key)
        (out / f"{stem}_{i}.rec").write_bytes(record)
    if stem != "mesh_splits":
        (out / f"run_{stem}.rec").write_bytes(b"".join(records))
