#!/usr/bin/python3
"""Adds the proxy cell dimension seeds to the corpus of element_record: every dimension record of
dims_proxy_gen's dims_proxy.dgn (proxy cells placed, turned, scaled, mirrored; dependencies of
another value, to themselves and to nothing; a rotation that is not a number; a stale check
word), one record a seed, and the FLAG and LOOP definitions with their components as runs (LOOP
holds a dimension whose proxy cell is LOOP). Run after make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import dims_proxy_gen  # noqa: E402
import make_v8  # noqa: E402

out = HERE / "corpus"
for i, record in enumerate(dims_proxy_gen.dimension_records(make_v8)):
    (out / f"dims_proxy_{i}.rec").write_bytes(record)
definitions = dims_proxy_gen.definition_records(make_v8)
for name, records in {"flag": definitions[0:3], "loop": definitions[3:6]}.items():
    (out / f"run_dims_proxy_{name}.rec").write_bytes(b"".join(records))
