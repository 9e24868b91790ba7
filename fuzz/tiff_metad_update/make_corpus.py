#!/usr/bin/env python3
"""Writes the seed corpus: small TIFF files made by ImageMagick, tiffcp and exiftool (RGB in both
byte orders, LZW, Deflate 16-bit grey, a Group 4 page, two pages, EXIF entries) and a Group 4 page
whose strip byte count claims four gigabytes."""
import os
import struct
import subprocess

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def path(name):
    return os.path.join(here, name)


def run(*args):
    subprocess.run(args, check=True)


run("convert", "-size", "8x6", "gradient:red-blue", "-depth", "8", "-compress", "none", path("rgb_ii.tif"))
run("convert", "-size", "8x6", "gradient:red-blue", "-depth", "8", "-compress", "lzw", "-define",
    "tiff:endian=msb", path("rgb_lzw_mm.tif"))
run("convert", "-size", "16x8", "pattern:checkerboard", "-monochrome", "-compress", "group4", path("fax_g4.tif"))
run("convert", "-size", "6x6", "xc:gray40", "-depth", "16", "-compress", "zip", path("grey16_deflate.tif"))
run("tiffcp", path("rgb_ii.tif"), path("fax_g4.tif"), path("two_pages.tif"))
with open(path("rgb_ii.tif"), "rb") as f, open(path("exif_artist.tif"), "wb") as g:
    g.write(f.read())
run("exiftool", "-q", "-overwrite_original", "-Artist=x", "-ExposureTime=1/30", path("exif_artist.tif"))

# An 8x8 Group 4 page with 16 bytes of data and a StripByteCounts of 4,000,000,000.
data = bytes(16)
entries = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 1, 1), (259, 3, 1, 4), (262, 3, 1, 0),
           (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, 8), (279, 4, 1, 4000000000)]
ifd_at = 8 + len(data)
out = b"II" + struct.pack("<HI", 42, ifd_at) + data + struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    out += struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
out += struct.pack("<I", 0)
with open(path("fax_count_past_end.tif"), "wb") as f:
    f.write(out)

# Three 8x2 grey pages naming one 300-byte description, one 20-byte ICC profile and one strip block.
text = b"shared " * 42 + b"x\0"
profile = struct.pack(">I", 20) + b"x" * 16
strip = bytes(range(16))
out = bytearray(b"II" + struct.pack("<HI", 42, 0))
text_at = len(out)
out += text
profile_at = len(out)
out += profile
strip_at = len(out)
out += strip
link = 4
for page in range(3):
    entries = [(256, 3, 1, 8), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (270, 2, len(text), text_at), (273, 4, 1, strip_at), (277, 3, 1, 1), (278, 3, 1, 2),
               (279, 4, 1, len(strip)), (34675, 7, len(profile), profile_at)]
    struct.pack_into("<I", out, link, len(out))
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        out += struct.pack("<HHIHH", tag, kind, count, value, 0) if kind == 3 else struct.pack("<HHII", tag, kind, count, value)
    link = len(out)
    out += struct.pack("<I", 0)
with open(path("pages_sharing_values.tif"), "wb") as f:
    f.write(out)
