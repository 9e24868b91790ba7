#!/usr/bin/python3
"""Adds the hatch definition seeds to the corpus of element_record: every record of dwg_hatch_gen's
dwg_patterns.dgn one record a seed, and each hatched region cell with its outline and holes as a
run, so that the fuzzer's drawing cuts dashed lines to regions with holes. Run after
make_corpus.py."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import dwg_hatch_gen  # noqa: E402

out = HERE / "corpus"
records = dwg_hatch_gen.records(make_v8)
for i, record in enumerate(records):
    (out / f"dwg_hatch_{i}.rec").write_bytes(record)
for i in range(len(dwg_hatch_gen.REGIONS)):
    (out / f"run_dwg_hatch_{i}.rec").write_bytes(b"".join(records[4 * i:4 * i + 4]))
