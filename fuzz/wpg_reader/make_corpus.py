#!/usr/bin/env python3
"""Writes the seed corpus: small WPG files of every depth from the family's generator
(imaging/formats/wpg/make_wpg.py), both bitmap records, colour maps before and after the bitmap,
row repeats and 32-bit record lengths, made here so that the seeds can be written again."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "imaging", "formats", "wpg"))
import make_wpg  # noqa: E402


def seeds():
    w, h = 19, 14
    rows = [[((x * 9 + y * 17) % 256, (x * 31) % 256, (y * 23) % 256) for x in range(w)] for y in range(h)]
    out = {}
    for depth in (1, 4, 8, 24):
        lines = make_wpg.packed_rows(rows, depth)
        make_wpg.paint_bands(lines)
        out["wpg%d" % depth] = make_wpg.wpg_file(w, h, depth, lines)
    lines = make_wpg.packed_rows(rows, 8)
    out["wpg8_type2_map_after"] = make_wpg.wpg_file(w, h, 8, lines, kind=2, map_after=True)
    out["wpg8_long_lengths"] = make_wpg.wpg_file(w, h, 8, lines, long_lengths=True)
    return out


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(data)
