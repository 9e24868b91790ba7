#!/usr/bin/env python3
"""Writes the seed corpus: small CUT files from the family's generator (imaging/formats/cut/
make_cut.py), with runs, literals, lines cut short and lines ended by 0x80, made here so that
the seeds can be written again."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "imaging", "formats", "cut"))
import make_cut  # noqa: E402


def seeds():
    picture = [[(x * 7 + y * 13) // 3 % 256 if x % 5 else 9 for x in range(13)] for y in range(12)]
    flat = [[40] * 300 for _ in range(5)]
    return {
        "cut_plain": make_cut.cut_file(picture),
        "cut_short_lines": make_cut.cut_file(picture, short_lines=True, end_0x80=True),
        "cut_flat": make_cut.cut_file(flat),
    }


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(data)
