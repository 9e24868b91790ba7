#!/usr/bin/env python3
"""Small YCbCr TIFF pages written byte by byte, for tiff_ycbcr_sotest.cpp.

libtiff's tools will not copy or recompress subsampled YCbCr pages, so the pages are written here:
units of h x v luma codes and one Cb and one Cr code (or three planes of one code a pixel), in strips
or 16 x 16 tiles, uncompressed, LZW, Deflate (zlib) or PackBits, with the horizontal predictor done
over libtiff's scanline (a strip's row of units divided by the vertical subsampling, a tile's row of
three samples a pixel, a plane's row). libtiff's own reading of each page is the oracle.

usage: tiff_ycbcr_pages.py OUT WIDTH HEIGHT H V REF PLANAR LAYOUT COMPRESSION PREDICTOR [FILLORDER]
  REF: none, full (0 255 128 255 128 255 as RATIONAL), studio (16 235 128 240 128 240 as
  RATIONAL), studio-long (the same as LONG), hostile (values no writer means)
  LAYOUT: rows a strip, or t16 for tiles of 16 x 16
  COMPRESSION: none, lzw, zip, packbits
  FILLORDER: 1 (the default), or 2: every stored byte bit-reversed, as libtiff writes such pages
   or: tiff_ycbcr_pages.py old-jpeg OUT STREAM.jpg WIDTH HEIGHT H V REF
"""
import struct
import sys
import zlib


def code_y(x, y):
    # Codes below black and above white of the studio range too.
    return (x * 37 + y * 61 + 5) % 256


def code_cb(x, y):
    return (x * 53 + y * 29 + 40) % 256


def code_cr(x, y):
    return (x * 23 + y * 71 + 200) % 256


def lzw(data):
    """TIFF LZW: codes of 9 to 12 bits, most significant bit first, widened one code early."""
    out = bytearray()
    acc = 0
    held = 0
    width = 9

    def put(code):
        nonlocal acc, held
        acc = (acc << width) | code
        held += width
        while held >= 8:
            held -= 8
            out.append((acc >> held) & 0xFF)

    table = {bytes([i]): i for i in range(256)}
    next_code = 258
    put(256)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = next_code
        next_code += 1
        w = bytes([b])
        if next_code == 4094:
            put(256)
            table = {bytes([i]): i for i in range(256)}
            next_code = 258
            width = 9
        elif next_code > (1 << width) - 1:
            width += 1
    if w:
        put(table[w])
        next_code += 1
        if next_code > (1 << width) - 1 and next_code != 4094:
            width += 1
    put(257)
    if held:
        out.append((acc << (8 - held)) & 0xFF)
    return bytes(out)


def packbits(data, row):
    """PackBits packets, each row on its own as libtiff writes them."""
    out = bytearray()
    for start in range(0, len(data), row):
        chunk = data[start:start + row]
        i = 0
        while i < len(chunk):
            run = 1
            while i + run < len(chunk) and run < 128 and chunk[i + run] == chunk[i]:
                run += 1
            if run >= 2:
                out += bytes([(257 - run) & 0xFF, chunk[i]])
                i += run
                continue
            j = i
            while j < len(chunk) and j - i < 128 and not (j + 1 < len(chunk) and chunk[j + 1] == chunk[j]):
                j += 1
            j = max(j, i + 1)
            out += bytes([j - i - 1]) + chunk[i:j]
            i = j
    return bytes(out)


def differenced(data, span, stride):
    out = bytearray(data)
    for start in range(0, len(out), span):
        end = min(start + span, len(out))
        for k in range(end - 1, start + stride - 1, -1):
            out[k] = (out[k] - out[k - stride]) & 0xFF
    return bytes(out)


def chunky_block(x0, y0, cols, rows, hs, vs):
    """Units of the area's rows: groups of vs rows, each ceil(cols / hs) units."""
    b = bytearray()
    for gy in range(y0, y0 + rows, vs):
        for u in range((cols + hs - 1) // hs):
            for j in range(vs):
                for i in range(hs):
                    b.append(code_y(x0 + u * hs + i, gy + j))
            b.append(code_cb(x0 + u * hs, gy))
            b.append(code_cr(x0 + u * hs, gy))
    return bytes(b)


def plane_block(fn, x0, y0, cols, rows):
    return bytes(fn(x0 + x, y0 + y) for y in range(rows) for x in range(cols))


def main(argv):
    out, width, height, hs, vs, ref, planar, layout, compression, predictor = argv[1:11]
    width, height, hs, vs, planar, predictor = int(width), int(height), int(hs), int(vs), int(planar), int(predictor)
    fill_order = int(argv[11]) if len(argv) > 11 else 1
    tiled = layout == "t16"
    tile = 16
    rps = int(layout) if not tiled else tile
    units = (width + hs - 1) // hs
    pieces = []  # (bytes, scanline span)
    areas = []
    if tiled:
        for ty in range(0, height, tile):
            for tx in range(0, width, tile):
                areas.append((tx, ty, tile, tile))
    else:
        for sy in range(0, height, rps):
            areas.append((0, sy, width, min(rps, height - sy)))
    if planar:
        for fn in (code_y, code_cb, code_cr):
            for (x0, y0, cols, rows) in areas:
                pieces.append((plane_block(fn, x0, y0, cols, rows), cols, 1))
    else:
        for (x0, y0, cols, rows) in areas:
            block = chunky_block(x0, y0, cols, rows, hs, vs)
            group = (cols + hs - 1) // hs * (hs * vs + 2)
            pieces.append((block, cols * 3 if tiled else group // vs, 3))
    coded = []
    for block, span, stride in pieces:
        data = differenced(block, span, stride) if predictor == 2 else block
        if compression == "lzw":
            data = lzw(data)
        elif compression == "zip":
            data = zlib.compress(data, 9)
        elif compression == "packbits":
            data = packbits(data, span)
        coded.append(data)
    if fill_order == 2:
        turned = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))
        coded = [c.translate(turned) for c in coded]
    number = {"none": 1, "lzw": 5, "zip": 8, "packbits": 32773}[compression]
    entries = [
        (256, 3, [width]), (257, 3, [height]), (258, 3, [8, 8, 8]), (259, 3, [number]), (262, 3, [6]),
        (277, 3, [3]), (284, 3, [2 if planar else 1]), (530, 3, [hs, vs]),
    ]
    if predictor == 2:
        entries.append((317, 3, [2]))
    if fill_order == 2:
        entries.append((266, 3, [2]))
    entries += reference_entry(ref)
    counts = [len(c) for c in coded]
    if tiled:
        entries += [(322, 3, [tile]), (323, 3, [tile]), (324, 4, None), (325, 4, counts)]
    else:
        entries += [(273, 4, None), (278, 3, [rps]), (279, 4, counts)]
    write_tiff(out, entries, coded)


def reference_entry(ref):
    if ref == "full":
        return [(532, 5, [0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1])]
    if ref == "studio":
        return [(532, 5, [16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1])]
    if ref == "studio-long":
        return [(532, 4, [16, 235, 128, 240, 128, 240])]
    if ref == "hostile":
        # Blacks past the int range, a zero denominator, a range of no width.
        return [(532, 5, [4294967295, 1, 0, 1, 4294967295, 1, 1, 0, 2147483648, 1, 2147483648, 1])]
    return []


def write_tiff(out, entries, coded):
    """A little-endian TIFF of one IFD; entries whose values are None take the pieces' offsets."""
    entries.sort(key=lambda e: e[0])
    ifd_at = 8
    ifd_size = 2 + 12 * len(entries) + 4

    def build(first_data):
        extra = bytearray()
        offsets = []
        at = first_data
        for c in coded:
            offsets.append(at)
            at += len(c)
        rec = bytearray(struct.pack("<H", len(entries)))
        for tag, kind, values in entries:
            values = offsets if values is None else values
            count = len(values) // 2 if kind == 5 else len(values)
            raw = struct.pack("<" + ("H" if kind == 3 else "I") * len(values), *values)
            if len(raw) <= 4:
                rec += struct.pack("<HHI", tag, kind, count) + raw.ljust(4, b"\0")
            else:
                rec += struct.pack("<HHII", tag, kind, count, ifd_at + ifd_size + len(extra))
                extra += raw + (b"\0" if len(raw) % 2 else b"")
        rec += struct.pack("<I", 0)
        return bytes(rec), bytes(extra)

    _, extra = build(0)
    ifd, extra = build(ifd_at + ifd_size + len(extra))
    with open(out, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + ifd + extra + b"".join(coded))


def old_style_jpeg(argv):
    """An old-style JPEG page (Compression 6) of one baseline stream, named by its strip and by
    JPEGInterchangeFormat, with the stream's chroma subsampling."""
    out, jpeg, width, height, hs, vs, ref = argv[2:9]
    stream = open(jpeg, "rb").read()
    entries = [
        (256, 3, [int(width)]), (257, 3, [int(height)]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]),
        (273, 4, None), (277, 3, [3]), (278, 3, [int(height)]), (279, 4, [len(stream)]), (284, 3, [1]),
        (513, 4, None), (514, 4, [len(stream)]), (530, 3, [int(hs), int(vs)]),
    ] + reference_entry(ref)
    write_tiff(out, entries, [stream])


if __name__ == "__main__":
    if sys.argv[1] == "old-jpeg":
        old_style_jpeg(sys.argv)
    else:
        main(sys.argv)
