#!/usr/bin/python3
"""Writes the seed corpus: a small TrueType face built with fontTools (a square "A", an "o" with a
hole, a space), a cut copy, shape files and raw shape codes. Each seed's first byte picks the
reader ('T' TrueType, 'S' shape file, 'R' raw codes), so that no binary is checked in unmade."""
import io
import os
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def square(pen, x0, y0, x1, y1, clockwise):
    pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)] if clockwise else [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def face():
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "space", "A", "o"])
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x6F: "o"})
    glyphs = {}
    for name in (".notdef", "space", "A", "o"):
        pen = TTGlyphPen(None)
        if name == "A" or name == ".notdef":
            square(pen, 50, 0, 550, 700, True)
        if name == "o":
            square(pen, 50, 0, 450, 500, True)
            square(pen, 150, 100, 350, 400, False)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 50) for n in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2(sCapHeight=700)
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def shapes(entries):
    body = b""
    index = b""
    start = 6 * len(entries)
    for number, codes in entries:
        index += struct.pack("<HI", number, start + len(body))
        body += b"n\0" + codes
    return struct.pack("<H", len(entries)) + index + body


def main():
    os.makedirs(HERE, exist_ok=True)
    ttf = face()
    seeds = {
        "face.ttf.seed": b"T" + ttf,
        "cut.ttf.seed": b"T" + ttf[: len(ttf) // 2],
        "letters.shx.seed": b"S" + shapes([(65, b"\x14\x20\x1c\x02\x10\x00"), (66, b"\x05\x20\x06\x24\x08\x03\xff\x00")]),
        "codes.shx.seed": b"S" + shapes([(67, b"\x03\x02\x40\x04\x04\x14\x09\x01\x01\x02\x00\x00\x00\x00")]),
        "raw.seed": b"R\x02\x14\x01\x20\x08\x03\xff\x05\x06\x09\x01\x01\x00\x00\x07\x00",
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
