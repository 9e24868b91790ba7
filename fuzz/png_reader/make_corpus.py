#!/usr/bin/env python3
"""Writes the seed corpus of png_reader: a few small PNGs that reach each colour type, interlacing
and the ancillary chunks, and hostile ones (oversized lengths and dimensions, cut data, damaged
zlib streams, back-references out of reach). The PngSuite images are replayed from the shared test
data beside these."""
import pathlib
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus"
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, body, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + body)
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc & 0xFFFFFFFF)


def ihdr(w, h, depth, ctype, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))


def png(w, h, depth, ctype, rows, extra=b"", interlace=0, level=9):
    return SIGNATURE + ihdr(w, h, depth, ctype, interlace) + extra + chunk(b"IDAT", zlib.compress(rows, level)) + \
        chunk(b"IEND", b"")


def rows_of(w, h, bytes_per_row, filters=(0, 1, 2, 3, 4)):
    out = b""
    for y in range(h):
        out += bytes([filters[y % len(filters)]]) + bytes((x * 7 + y * 13) % 256 for x in range(bytes_per_row))
    return out


def adam7(w, h, bpp_bits, pixel):
    """Interlaced rows: pixel(x, y) gives the bytes of one pixel (whole-byte depths only)."""
    out = b""
    for x0, dx, y0, dy in ((0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2),
                           (0, 1, 1, 2)):
        for y in range(y0, h, dy):
            xs = range(x0, w, dx)
            if not xs:
                continue
            out += b"\x00" + b"".join(pixel(x, y) for x in xs)
    return out


def write(name, data):
    (OUT / name).write_bytes(data)


def main():
    OUT.mkdir(exist_ok=True)
    texts = (chunk(b"tEXt", b"Title\x00seed") + chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"z" * 200)) +
             chunk(b"iTXt", b"Note\x00\x01\x00en\x00Notiz\x00" + zlib.compress("\u00fcber".encode())) +
             chunk(b"tIME", struct.pack(">HBBBBB", 2024, 2, 29, 12, 30, 45)) +
             chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)))
    write("rgb8_texts.png", png(7, 5, 8, 2, rows_of(7, 5, 21), texts))
    write("rgba16_interlaced.png", png(9, 9, 16, 6, adam7(9, 9, 64, lambda x, y: bytes([x, y, x ^ y, 255, 0, x, y, 128])),
                                       interlace=1))
    write("palette2_trns.png", png(13, 3, 2, 3, rows_of(13, 3, 4),
                                   chunk(b"PLTE", bytes(range(12))) + chunk(b"tRNS", b"\x00\xff")))
    write("grey_alpha8_bkgd.png", png(4, 4, 8, 4, rows_of(4, 4, 8), chunk(b"bKGD", b"\x00\x10")))
    write("grey1_interlaced.png", SIGNATURE + ihdr(11, 7, 1, 0, 1) +
          chunk(b"IDAT", zlib.compress(b"\x00\xaa" * 40)) + chunk(b"IEND", b""))
    ancillary = (chunk(b"sPLT", b"pal\x00\x08" + bytes(range(12))) + chunk(b"hIST", b"\x00\x01\x00\x02") +
                 chunk(b"pCAL", b"cal\x00" + struct.pack(">iiBB", -5, 5, 0, 2) + b"m\x000.5\x001.5") +
                 chunk(b"sCAL", b"\x011.0\x002.0") + chunk(b"oFFs", struct.pack(">iiB", -3, 4, 0)) +
                 chunk(b"gIFg", b"\x01\x00\x00\x0a") + chunk(b"gIFx", b"APPLNAME" + b"abc" + b"data") +
                 chunk(b"cHRM", bytes(range(32))) + chunk(b"gAMA", b"\x00\x00\xb1\x8f") + chunk(b"sRGB", b"\x00") +
                 chunk(b"sBIT", b"\x05\x05\x05") + chunk(b"iCCP", b"icc\x00\x00" + zlib.compress(b"\x00" * 128)) +
                 chunk(b"abCd", b"\x01\x02"))
    write("grey16_ancillary.png", png(3, 3, 16, 0, rows_of(3, 3, 6), ancillary))

    # Hostile layouts.
    base = SIGNATURE + ihdr(4, 4, 8, 0)
    write("length_2g.png", base + struct.pack(">I", 0x80000000) + b"tEXtabc")
    write("length_past_end.png", base + struct.pack(">I", 0x7FFFFFF0) + b"zTXtabc")
    write("huge_dimensions.png", SIGNATURE + ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6) +
          chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))
    write("cut_idat.png", base + chunk(b"IDAT", zlib.compress(rows_of(4, 4, 4))[:9]))
    write("zlib_bomb_ztxt.png", base + chunk(b"zTXt", b"k\x00\x00" + zlib.compress(b"\x00" * (2 << 20), 9)) +
          chunk(b"IDAT", zlib.compress(rows_of(4, 4, 4))) + chunk(b"IEND", b""))
    # A back-reference before the first byte, and one beyond a 256-byte window.
    write("distance_before_start.png", base + chunk(b"IDAT", b"\x78\x01" + bytes([0x03, 0x02, 0x00])) +
          chunk(b"IEND", b""))
    far = zlib.compressobj(9, zlib.DEFLATED, 15)
    stream = far.compress(bytes(range(256)) * 3 + b"\x00" * 40) + far.flush()
    write("distance_beyond_window.png", base.replace(ihdr(4, 4, 8, 0), ihdr(26, 31, 8, 0)) +
          chunk(b"IDAT", bytes([0x08, 0x1D]) + stream[2:]) + chunk(b"IEND", b""))
    write("bad_filters.png", png(5, 5, 8, 0, rows_of(5, 5, 5, filters=(9, 255, 4, 3, 7))))
    write("short_chunks.png", base + chunk(b"pHYs", b"\x01") + chunk(b"tIME", b"\x07") + chunk(b"cHRM", b"\x00") +
          chunk(b"bKGD", b"") + chunk(b"tRNS", b"") + chunk(b"iTXt", b"k") + chunk(b"pCAL", b"n\x00") +
          chunk(b"IDAT", zlib.compress(rows_of(4, 4, 4))) + chunk(b"IEND", b""))
    # Indices 0..3 with a palette of 2 entries: loads with a warning.
    write("index_past_palette.png", png(4, 4, 8, 3, rows_of(4, 4, 4, filters=(0,)),
                                        chunk(b"PLTE", b"\x00\x00\x00\xff\xff\xff")))
    write("two_zlib_streams.png", base + chunk(b"IDAT", zlib.compress(rows_of(4, 2, 4))) +
          chunk(b"IDAT", zlib.compress(rows_of(4, 2, 4))) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
