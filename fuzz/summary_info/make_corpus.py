#!/usr/bin/python3
"""Writes the seed corpus of summary_info: the V8 fixture generator's summary streams (with a
bitmap and a metafile thumbnail) and property sets of every value type it writes."""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
(out / "summary").write_bytes(make_v8.summary_stream())
(out / "summary_metafile").write_bytes(make_v8.summary_stream(thumbnail_format=3))
(out / "types").write_bytes(make_v8.property_set([(1, 2, 65001), (2, 30, "\u00e9t\u00e9"), (3, 31, "w"),
                                                  (10, 64, 12345), (19, 3, -1), (17, 71, b"\xff" * 8)]))
(out / "cut").write_bytes(make_v8.summary_stream()[:100])
