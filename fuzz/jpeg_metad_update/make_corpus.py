#!/usr/bin/env python3
"""Writes the seed corpus: small JPEG streams from cjpeg (baseline, progressive, grey, restart
markers), one tagged by exiftool with APP1, APP13 and COM segments, one CMYK stream with an Adobe
segment and a profile from ImageMagick, and cut or damaged copies."""
import os
import subprocess
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def ppm(path, width, height):
    pixels = bytes((x * 37 + y * 11 + c * 60) & 255 for y in range(height) for x in range(width) for c in range(3))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)


def save(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "p.ppm")
    ppm(src, 16, 12)

    def cjpeg(*args):
        return subprocess.run(["cjpeg", *args, src], check=True, capture_output=True).stdout

    base = cjpeg("-quality", "50")
    save("baseline.jpg", base)
    save("progressive.jpg", cjpeg("-progressive", "-quality", "40"))
    save("grey_restart.jpg", cjpeg("-grayscale", "-restart", "1", "-quality", "30"))
    tagged = os.path.join(tmp, "t.jpg")
    with open(tagged, "wb") as f:
        f.write(base)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=t", "-IPTC:City=c", "-Artist=a",
                    "-Comment=old", tagged], check=True)
    with open(tagged, "rb") as f:
        tagged_bytes = f.read()
    save("tagged.jpg", tagged_bytes)
    cmyk = os.path.join(tmp, "c.jpg")
    subprocess.run(["/usr/bin/convert", "-size", "8x8", "gradient:cyan-yellow", "-colorspace", "CMYK",
                    "-quality", "30", cmyk], check=True)
    with open(cmyk, "rb") as f:
        save("cmyk_adobe.jpg", f.read())
    sos = base.index(b"\xff\xda")
    save("cut_in_scan.jpg", base[:-20])
    save("cut_in_segment.jpg", base[:sos - 7])
    save("no_soi.jpg", base[2:])
    save("length_past_end.jpg", base[:sos] + b"\xff\xe5\xff\xf0abc")
    save("scan_ends_in_ff.jpg", base[:-2] + b"\xff")
