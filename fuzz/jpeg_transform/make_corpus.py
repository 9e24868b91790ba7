#!/usr/bin/env python3
"""Writes the seed corpus: small cjpeg streams (4:2:0, 4:2:2, grey, progressive, restart markers)
and one exiftool-tagged EXIF-JPEG with a JPEG thumbnail, each behind a first byte that picks the
transform code, trimming and the destination format."""
import os
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def ppm(path, width, height):
    pixels = bytes((x * 37 + y * 11 + c * 60) & 255 for y in range(height) for x in range(width) for c in range(3))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)


def save(name, first, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([first]) + data)


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "p.ppm")
    ppm(src, 21, 13)

    def cjpeg(*args):
        return subprocess.run(["cjpeg", *args, src], check=True, capture_output=True).stdout

    save("rotate90_420.jpg", 1, cjpeg("-sample", "2x2"))
    save("rotate180_trim_422.jpg", 2 | 16, cjpeg("-sample", "2x1"))
    save("flip_grey.jpg", 4, cjpeg("-grayscale"))
    save("transverse_trim_progressive.jpg", 7 | 16, cjpeg("-progressive"))
    save("transpose_restart.jpg", 6, cjpeg("-restart", "1", "-sample", "1x1"))
    thumb = os.path.join(tmp, "t.jpg")
    with open(thumb, "wb") as f:
        f.write(cjpeg("-sample", "2x2"))
    exif = os.path.join(tmp, "e.jpg")
    with open(exif, "wb") as f:
        f.write(cjpeg("-sample", "2x2"))
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, exif], check=True)
    with open(exif, "rb") as f:
        save("exif_thumbnail_rotate270.jpg", 3 | 32, f.read())
