#!/usr/bin/python3
"""Peer for the font benchmark: builds a CFF-flavoured WOFF from SVG glyph outlines with fontTools.

Input: a file with one "codepoint<TAB>path data" line per glyph (absolute M, L, C, Z with blanks, in
SVG user units at a 12px em). Prints the seconds spent building and saving, without the interpreter
start-up, so that the benchmark compares the work itself.
"""
import io
import sys
import time

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

SCALE = 1000.0 / 12


def draw(pen, path):
    tokens = path.split()
    i, cmd, open_ = 0, None, False
    nums = []

    xs = []

    def pt(k):
        p = (int(nums[k] * SCALE + 0.5), int(0.5 - nums[k + 1] * SCALE))
        xs.append(p[0])
        return p

    def flush():
        nonlocal open_
        if cmd == "M" and len(nums) >= 2:
            if open_:
                pen.closePath()
            pen.moveTo(pt(0))
            open_ = True
        elif cmd == "L":
            for k in range(0, len(nums) - 1, 2):
                pen.lineTo(pt(k))
        elif cmd == "C":
            for k in range(0, len(nums) - 5, 6):
                pen.curveTo(pt(k), pt(k + 2), pt(k + 4))

    for t in tokens:
        if t in ("M", "L", "C", "Z"):
            flush()
            cmd, nums = t, []
        else:
            nums.append(float(t))
    flush()
    if open_:
        pen.closePath()
    return (min(xs), max(xs)) if xs else (0, 0)


def main():
    glyphs = []
    for line in open(sys.argv[1]):
        code, path = line.rstrip("\n").split("\t", 1)
        glyphs.append((int(code), path))
    start = time.perf_counter()
    names = [".notdef"] + ["g%d" % c for c, _ in glyphs]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: "g%d" % c for c, _ in glyphs})
    charstrings, metrics = {}, {".notdef": (0, 0)}
    empty = T2CharStringPen(0, None)
    charstrings[".notdef"] = empty.getCharString()
    for c, path in glyphs:
        pen = T2CharStringPen(0, None)
        x_min, x_max = draw(pen, path)
        charstrings["g%d" % c] = pen.getCharString()
        metrics["g%d" % c] = (x_max, x_min)
    fb.setupCFF("peerfont", {"FullName": "peerfont"}, charstrings, {})
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "peerfont", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.flavor = "woff"
    out = io.BytesIO()
    fb.save(out)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
