#!/usr/bin/python3
"""Writes the seed corpus of cfb and v8_container from the V8 fixture generator: small sound
files (version 3 and 4) and the corrupt copies. Given a build tree (make_corpus.py BUILD), cfb
also gets files of the library's own writer (version 3 and 4, a wide directory), written by the
writer's test CfWriter.FuzzSeeds, and small saved designs, written by FileSave.FuzzSeeds."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
GEN = HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen" / "make_v8.py"
SEEDS = {
    "cfb": ["sizes.cfb", "v4.cfb", "short.cfb", "bad_signature.cfb", "fat_cycle.cfb", "directory_cycle.cfb",
            "early_chain_end.cfb", "invalid_child.cfb", "v3_size_high.cfb"],
    "v8_container": ["v4.cfb", "bad_header.dgn", "bad_model_header.dgn", "bad_model_index.dgn", "bad_xattr.dgn",
                     "bad_xattr_count.dgn"],
}

with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["/usr/bin/python3", str(GEN), tmp], check=True)
    for target, names in SEEDS.items():
        out = HERE.parent / target / "corpus"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        for name in names:
            shutil.copy(pathlib.Path(tmp) / name, out / name)

if len(sys.argv) > 1:
    tests = pathlib.Path(sys.argv[1]) / "cad" / "dgn" / "file" / "dgn_file_tests"
    env = dict(os.environ, CFB_WRITER_SEEDS=str(HERE / "corpus"))
    subprocess.run([str(tests), "--gtest_filter=CfWriter.FuzzSeeds:FileSave.FuzzSeeds"], check=True, env=env, stdout=subprocess.DEVNULL)
