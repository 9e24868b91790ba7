#!/usr/bin/env python3
"""Writes the seed corpus: small GEM raster files of 1, 4 and 8 planes from the family's generator
(imaging/formats/gem/make_gem.py), with vertical replication, pattern runs, solid runs and bit
strings, and a nine-word header, made here so that the seeds can be written again."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "imaging", "formats", "gem"))
import make_gem  # noqa: E402


def seeds():
    grey = [[(x * 11 + y * 29) % 256 for x in range(21)] for y in range(18)]
    out = {}
    for planes in (1, 4, 8):
        rows = make_gem.values(grey, planes)
        make_gem.paint_bands(rows, planes)
        out["gem%d" % planes] = make_gem.gem_file(rows, planes, 2)
    rows = make_gem.values(grey, 4)
    make_gem.paint_bands(rows, 4)
    nine = bytearray(make_gem.gem_file(rows, 4, 3))
    nine[3] = 9
    out["gem4_nine_words"] = bytes(nine[:16]) + b"\0\0" + bytes(nine[16:])
    return out


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(data)
