#!/usr/bin/env python3
"""Writes the seed corpus: small TIFF files from ImageMagick and tiffcp (one per compression and
layout the reader knows), a two-page file, and a chain that loops back."""
import os
import struct
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "src.tif")
    bw = os.path.join(tmp, "bw.tif")
    subprocess.run(["/usr/bin/convert", "-seed", "3", "-size", "12x9", "plasma:fractal", "-depth", "8", src], check=True)
    subprocess.run(["/usr/bin/convert", src, "-colorspace", "Gray", "-threshold", "50%", "-depth", "1", bw], check=True)
    for name, source, args in [
        ("rgb_none", src, ["-c", "none"]), ("rgb_packbits", src, ["-c", "packbits"]),
        ("rgb_zip_pred", src, ["-c", "zip:2"]), ("rgb_planar", src, ["-p", "separate", "-r", "3"]),
        ("rgb_tiled", src, ["-t", "-w", "16", "-l", "16", "-c", "zip"]), ("bw_g3", bw, ["-c", "g3"]),
        ("bw_g32d", bw, ["-c", "g3:2d"]), ("bw_g4", bw, ["-c", "g4"]), ("bw_mm", bw, ["-B", "-c", "packbits"]),
    ]:
        subprocess.run(["/usr/bin/tiffcp", *args, source, os.path.join(here, name)], check=True)
    subprocess.run(["/usr/bin/tiffcp", "-c", "zip", src, bw, os.path.join(here, "two_pages")], check=True)

# One 4 x 2 grey page whose IFD names itself as the next one.
entries = [(256, 3, 1, 4), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
           (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 8)]
ifd = 16
data = b"II" + struct.pack("<HI", 42, ifd) + bytes(range(0, 128, 16))
data += struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    data += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
data += struct.pack("<I", ifd)
with open(os.path.join(here, "loop"), "wb") as f:
    f.write(data)
