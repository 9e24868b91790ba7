#!/usr/bin/python3
"""Writes the seed corpus of model_index: the model index of the V8 fixture generator's
models.dgn (a byte 0 in front) and each of its model header streams (a byte 1 in front), and an
index cut inside an entry. The other seeds in corpus/ are findings of the fuzzer, kept as they
were found: this script leaves them."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
index = make_v8.model_index(make_v8.MODELS)
(out / "index").write_bytes(b"\0" + index)
(out / "index_cut").write_bytes(b"\0" + index[:60])
for m in make_v8.MODELS:
    (out / f"header_{m[0]:06x}").write_bytes(b"\1" + make_v8.model_header(*m))
