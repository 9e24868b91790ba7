#!/usr/bin/env python3
"""Writes small placeable Windows metafiles of one design, for the load test's rows, which compare
the picture our player draws with ImageMagick's (libwmf's) play of the same file.

    make_wmf.py DESIGN OUT.wmf [--inch N] [--box W H] [--image PICTURE.pnm] [--bits 24|8]

Designs (all in a window of the box's size, one unit a pixel at 96 units an inch):
  rects     filled rectangles without a pen, overlapping, in several colours
  polygons  axis-parallel polygons (an L and a frame with a hole, alternate filling) without a pen
  dib       the netpbm picture (--image) as one stretched-DIB record over the whole box, one pixel
            a unit (the box takes the picture's size), at 24 bits or as 8-bit indices into the
            picture's own colours (--bits 8; at most 256 colours), or carrying the JPEG or PNG file
            --stream names (of the picture's size) instead of rows
  spaced    black text "HIWMH" in a 20-unit Liberation Sans by META_EXTTEXTOUT with a spacing array
            of wide advances (--dx, units; default 24 30 18 36 0), its top-left corner at (8, 12)
            (--box 200 48 suits the default)
Shapes keep to edges on whole units; ImageMagick places such edges up to a pixel away from ours
and resamples a bitmap, so the load test lets a few per cent of the pixels differ.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loadtest"))
import netpbm_picture  # noqa: E402


def record(function, *params):
    body = b"".join(struct.pack("<H", p & 0xFFFF) for p in params)
    return struct.pack("<IH", 3 + len(params), function) + body


def colour(rgb):
    r, g, b = rgb
    return [(g << 8) | r, b]


def brush(rgb):
    return record(0x02FC, 0, *colour(rgb), 0)  # BS_SOLID


def pen(style, width, rgb):
    return record(0x02FA, style, width, 0, *colour(rgb))


def select(i):
    return record(0x012D, i)


def delete(i):
    return record(0x01F0, i)


def rectangle(l, t, r, b):
    return record(0x041B, b, r, t, l)


def polygon(points):
    flat = [v for p in points for v in p]
    return record(0x0324, len(points), *flat)


def poly_polygon(polys):
    counts = [len(p) for p in polys]
    flat = [v for poly in polys for p in poly for v in p]
    return record(0x0538, len(polys), *counts, *flat)


NULL_PEN = 5


def dib_record(w, h, rows, bits, stream=None, compression=0):
    """META_STRETCHDIB (SRCCOPY, DIB_RGB_COLORS) of the rows, bottom row first, over the box; or of
    a JPEG (compression 4) or PNG (5) stream, which names no depth."""
    if stream is not None:
        table, data, used, bits = b"", stream, 0, 0
    elif bits == 24:
        table = b""
        data = b""
        for row in reversed(rows):
            line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
            data += line + b"\0" * (-len(line) % 4)
        used = 0
    else:
        colours = sorted({p for row in rows for p in row})
        if len(colours) > 256:
            raise SystemExit("--bits 8 needs a picture of at most 256 colours")
        index = {c: i for i, c in enumerate(colours)}
        table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in colours)
        data = b""
        for row in reversed(rows):
            line = bytes(index[p] for p in row)
            data += line + b"\0" * (-len(line) % 4)
        used = len(colours)
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, len(data), 3780, 3780, used, 0)
    body = head + table + data
    if len(body) % 2:
        body += b"\0"
    rop = 0x00CC0020
    params = [rop & 0xFFFF, rop >> 16, 0, h, w, 0, 0, h, w, 0, 0]
    words = struct.unpack("<%dH" % (len(body) // 2), body)
    return record(0x0F43, *params, *words)


SPACED_TEXT = b"HIWMH"


def font(height, face):
    """META_CREATEFONTINDIRECT: height, width, escapement, orientation, weight, the byte fields
    (ANSI character set, TrueType precision, no antialiasing), the face."""
    fields = bytes((0, 0, 0, 0, 4, 0, 3, 0))  # italic .. strike, charset, out precision, clip, quality 3
    name = face.encode("ascii") + b"\0"
    name += b"\0" * (len(name) % 2)
    words = struct.unpack("<%dH" % ((len(fields) + len(name)) // 2), fields + name)
    return record(0x02FB, height, 0, 0, 0, 400, *words)


def ext_text_out(x, y, text, dx):
    """META_EXTTEXTOUT without options: y, x, count, options, the string, the spacing array."""
    body = text + b"\0" * (len(text) % 2)
    words = struct.unpack("<%dH" % (len(body) // 2), body)
    return record(0x0A32, y, x, len(text), 0, *words, *dx)


def design(name, w, h, image=None, bits=24, dx=None, stream=None, compression=0):
    recs = [record(0x0103, 8), record(0x020B, 0, 0), record(0x020C, h, w)]  # MM_ANISOTROPIC, window
    # A white ground over the whole window first: ImageMagick fits the drawing's own bounds to the
    # picture, so the drawing reaches every edge of the box.
    recs += [pen(NULL_PEN, 0, (0, 0, 0)), select(0), brush((255, 255, 255)), select(1), rectangle(0, 0, w + 1, h + 1)]
    recs += [delete(0), delete(1)]
    objects = 2
    if name == "rects":
        recs += [pen(NULL_PEN, 0, (0, 0, 0)), select(0)]
        for i, (rgb, box) in enumerate([((255, 0, 0), (4, 4, 40, 30)), ((0, 128, 255), (20, 12, 60, 44)),
                                        ((40, 200, 60), (30, 2, 46, 20)), ((250, 240, 20), (0, 36, 14, 48))]):
            recs += [brush(rgb), select(1), rectangle(*box), delete(1)]
    elif name == "polygons":
        recs += [pen(NULL_PEN, 0, (0, 0, 0)), select(0), brush((200, 0, 120)), select(1)]
        recs.append(polygon([(4, 4), (30, 4), (30, 14), (14, 14), (14, 40), (4, 40)]))
        recs.append(record(0x0106, 1))  # ALTERNATE: the inner square is a hole
        recs.append(poly_polygon([[(34, 6), (60, 6), (60, 44), (34, 44)], [(40, 12), (54, 12), (54, 38), (40, 38)]]))
    elif name == "dib":
        recs.append(dib_record(w, h, image, bits, stream, compression))
    elif name == "spaced":
        advances = dx or [24, 30, 18, 36, 0]
        if len(advances) != len(SPACED_TEXT):
            raise SystemExit("--dx needs one advance a character of %s" % SPACED_TEXT.decode())
        recs += [font(-20, "Liberation Sans"), select(0), record(0x0209, *colour((0, 0, 0))), record(0x0102, 1)]
        recs += [record(0x012E, 0), ext_text_out(8, 12, SPACED_TEXT, advances)]  # TA_TOP | TA_LEFT
    else:
        raise SystemExit("unknown design " + name)
    recs.append(struct.pack("<IH", 3, 0))
    body = b"".join(recs)
    largest = max(struct.unpack_from("<I", body, at)[0] for at in record_offsets(body))
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, 9 + len(body) // 2, objects, largest, 0)
    return header + body


def record_offsets(body):
    at = 0
    while at < len(body):
        yield at
        at += 2 * struct.unpack_from("<I", body, at)[0]


def placeable(w, h, inch, metafile):
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, w, h, inch, 0)
    check = 0
    for (word,) in struct.iter_unpack("<H", head):
        check ^= word
    return head + struct.pack("<H", check) + metafile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("design")
    ap.add_argument("out")
    ap.add_argument("--inch", type=int, default=96)
    ap.add_argument("--box", type=int, nargs=2, default=(64, 48))
    ap.add_argument("--image")
    ap.add_argument("--bits", type=int, choices=(8, 24), default=24)
    ap.add_argument("--dx", type=int, nargs="+")
    ap.add_argument("--stream", help="a JPEG or PNG file the dib design carries instead of rows")
    a = ap.parse_args()
    w, h = a.box
    rows = None
    if a.image:
        w, h, rows = netpbm_picture.read_rgb(a.image)
    elif a.design == "dib":
        raise SystemExit("the dib design needs --image")
    with open(a.out, "wb") as f:
        stream = open(a.stream, "rb").read() if a.stream else None
        compression = 0 if stream is None else 5 if stream[:4] == b"\x89PNG" else 4
        f.write(placeable(w, h, a.inch, design(a.design, w, h, rows, a.bits, a.dx, stream, compression)))


if __name__ == "__main__":
    main()
