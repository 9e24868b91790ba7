#!/usr/bin/python3
"""Writes line style resource files whose point symbols carry element data, for the symbol font's
readers and fuzzing (built on linestyle_gen.py and make_v7.py):
- symbols_v7.rsc: a V7 point symbol (lsPS) whose data is a V7 line and a V7 shape, on a line point;
- symbols_zero_words.rsc: the symbol data's second element claims 0 words to follow;
- symbols_words_past.rsc: the symbol data's second element claims more words than the data holds;
- symbols_v8.rsc: a V8 point symbol (l8PS) of 40 bytes next to the V7 one.

usage: symbols_gen.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linestyle_gen as ls  # noqa: E402
from make_v7 import Design, word  # noqa: E402


def v7_symbol_elements(second_words=None):
    """A line and a shape as V7 element data; `second_words` overrides the shape's word count."""
    d = Design(False)
    line = d.line((0, 0), (1000, 500))
    shape = d.vertices(6, [(0, 0), (800, 0), (800, 800), (0, 0)])
    if second_words is not None:
        shape = shape[:2] + word(second_words) + shape[4:]
    return line + shape


def symbol_file(data, with_v8=False):
    resources = {ls.TYPE_LSPS: [(9, ls.point_symbol(data))],
                 ls.TYPE_LSLC: [(5, ls.line_code([0.2, -0.1]))],
                 ls.TYPE_LSLP: [(8, ls.line_point(ls.TYPE_LSLC, 5, [(ls.TYPE_LSPS, 9, 0, 3)]))]}
    names = [(ls.TYPE_LSLP, 8, b"SYM_POINTS", True), (ls.TYPE_LSPS, 9, b"SYM_V7", True)]
    if with_v8:
        resources[ls.TYPE_L8PS] = [(10, ls.point_symbol(ls.SYMBOL_DATA))]
        names.append((ls.TYPE_L8PS, 10, b"SYM_V8", False))
    return ls.rsc_file(resources, names)


def files():
    return {
        "symbols_v7.rsc": symbol_file(v7_symbol_elements()),
        "symbols_zero_words.rsc": symbol_file(v7_symbol_elements(second_words=0)),
        "symbols_words_past.rsc": symbol_file(v7_symbol_elements(second_words=0x7FFF)),
        "symbols_v8.rsc": symbol_file(v7_symbol_elements(), with_v8=True),
    }


def write_files(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(1)
    write_files(sys.argv[1])
