#!/usr/bin/python3
"""Reports what fontTools reads from an OpenType (OTTO) or WOFF 1.0 font, for the font tests.

Checks independently of the font writer: every table checksum, the whole-font checksum adjustment
(the WOFF is first turned back into the original sfnt as the WOFF format describes), and that every
table decompiles. Then prints the values the tests compare, one fact per line.
"""
import io
import struct
import sys
import zlib

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt_from_woff(woff):
    (sig, flavor, length, num, _res, total, _maj, _min) = struct.unpack(">4sIIHHIHH", woff[:24])
    assert sig == b"wOFF", "not a WOFF"
    assert length == len(woff), "WOFF length field %d, file %d" % (length, len(woff))
    entries = []
    for i in range(num):
        tag, off, comp, orig, ck = struct.unpack(">4sIIII", woff[44 + 20 * i: 64 + 20 * i])
        data = woff[off:off + comp]
        if comp < orig:
            data = zlib.decompress(data)
        assert len(data) == orig, "table %s length" % tag
        entries.append((off, tag, ck, data))
    # The original table order is the order of the WOFF data.
    placed = sorted(entries)
    p = 1
    while p * 2 <= num:
        p *= 2
    e = p.bit_length() - 1
    header = struct.pack(">IHHHH", flavor, num, 16 * p, e, 16 * num - 16 * p)
    offset = 12 + 16 * num
    records = {}
    body = b""
    for _off, tag, ck, data in placed:
        records[tag] = struct.pack(">4sIII", tag, ck, offset, len(data))
        padded = data + b"\0" * (-len(data) % 4)
        body += padded
        offset += len(padded)
    sfnt = header + b"".join(records[t] for t in sorted(records)) + body
    assert total == len(sfnt), "totalSfntSize %d, rebuilt %d" % (total, len(sfnt))
    return sfnt


def check_sfnt(sfnt):
    num = struct.unpack(">H", sfnt[4:6])[0]
    ok = True
    for i in range(num):
        tag, ck, off, length = struct.unpack(">4sIII", sfnt[12 + 16 * i: 28 + 16 * i])
        data = bytearray(sfnt[off:off + length])
        if tag == b"head":
            data[8:12] = b"\0\0\0\0"
        if checksum(bytes(data)) != ck:
            print("checksum-bad", tag.decode("latin-1"))
            ok = False
    print("checksums", "ok" if ok else "bad")
    print("adjustment", "ok" if checksum(sfnt) == 0xB1B0AFBA else "bad")


def outline(glyphset, name):
    pen = RecordingPen()
    glyphset[name].draw(pen)
    parts = []
    for op, args in pen.value:
        letter = {"moveTo": "M", "lineTo": "L", "curveTo": "C", "closePath": "Z", "endPath": "E"}[op]
        parts.append(letter + "".join(" %g %g" % pt for pt in args))
    return " ".join(parts)


def main():
    raw = open(sys.argv[1], "rb").read()
    if raw[:4] == b"wOFF":
        print("flavor woff")
        sfnt = sfnt_from_woff(raw)
    else:
        print("flavor otf")
        sfnt = raw
    check_sfnt(sfnt)

    font = TTFont(io.BytesIO(raw), checkChecksums=2)
    for tag in font.keys():
        font[tag]  # decompiles every table
    font.saveXML(io.StringIO())  # what ttx does with it
    print("tables", " ".join(sorted(font.keys())))
    print("numGlyphs", font["maxp"].numGlyphs)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    print("fontName", cff.fontNames[0])
    print("charStrings", len(top.CharStrings))
    if hasattr(top, "ROS"):
        print("ros", " ".join(str(v) for v in top.ROS))
        print("cidCount", top.CIDCount)
        private = top.FDArray[0].Private
    else:
        print("ros none")
        private = top.Private
    print("nominalWidthX", private.nominalWidthX)
    print("fontBBox", " ".join(str(v) for v in top.FontBBox))
    hhea, os2, head = font["hhea"], font["OS/2"], font["head"]
    print("hhea", hhea.ascent, hhea.descent, hhea.lineGap, hhea.numberOfHMetrics)
    print("os2", os2.xAvgCharWidth, os2.sTypoLineGap, os2.usWinAscent, os2.usWinDescent)
    print("head", head.xMin, head.yMin, head.xMax, head.yMax, head.unitsPerEm)
    names = font["name"]
    print("name", names.getDebugName(1), names.getDebugName(2), names.getDebugName(6))
    cmap = font.getBestCmap()
    print("cmap", min(cmap), max(cmap), len(cmap))
    order = font.getGlyphOrder()
    glyphset = font.getGlyphSet()
    hmtx = font["hmtx"]
    for code in sorted(cmap):
        name = cmap[code]
        cs = top.CharStrings[name]
        cs.draw(RecordingPen())
        text = outline(glyphset, name)
        if text:
            print("glyph %d gid %d width %d cffwidth %d outline %s"
                  % (code, order.index(name), hmtx[name][0], cs.width, text))


if __name__ == "__main__":
    main()
