#!/usr/bin/env python3
"""Makes a layered PSD with GIMP in batch mode: an ImageMagick plasma as the background and a
red layer of 21 x 11 pixels at (5, 7) over it, its channels raw (compression 0) or
PackBits (1). GIMP ends the layer and mask section with the layers (no global mask length), and
PackBits layers leave the layer information at an odd length without a pad byte.

    psd_gimp_fixture.py OUT COMPRESSION [profile]

profile: the document keeps GIMP's built-in sRGB profile (ICC version 4, resource 1039); without it the
resource is taken out.
"""
import os
import struct
import shutil
import subprocess
import sys
import tempfile


def main(argv):
    out, compression = os.path.abspath(argv[1]), int(argv[2])
    home = tempfile.mkdtemp()
    try:
        src = os.path.join(home, "src.png")
        subprocess.run(["/usr/bin/convert", "-size", "61x45", "plasma:fractal", "-depth", "8", "PNG24:" + src],
                       check=True, stderr=subprocess.DEVNULL)
        script = (
            f'(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE "{src}" "{src}")))'
            f' (base (car (gimp-image-get-active-layer img)))'
            f' (l (car (gimp-layer-new img 21 11 RGBA-IMAGE "Top" 100 LAYER-MODE-NORMAL))))'
            f' (gimp-image-insert-layer img l 0 -1) (gimp-layer-set-offsets l 5 7)'
            f' (gimp-context-set-foreground (list 200 30 40)) (gimp-drawable-fill l FILL-FOREGROUND)'
            f' (file-psd-save RUN-NONINTERACTIVE img base "{out}" "{out}" {compression} 0)'
            f' (gimp-image-delete img))')
        subprocess.run(["gimp-console-2.10", "-i", "-d", "-f", "-b", script, "-b", "(gimp-quit 0)"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=home),
                       timeout=120)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    if "profile" not in argv[3:]:
        without_profile(out)


def without_profile(path):
    with open(path, "rb") as f:
        d = bytearray(f.read())
    at = 26
    at += 4 + struct.unpack(">I", d[at:at + 4])[0]  # colour mode data
    length = struct.unpack(">I", d[at:at + 4])[0]
    block, end = at + 4, at + 4 + length
    while block + 12 <= end:
        ident = struct.unpack(">H", d[block + 4:block + 6])[0]
        name = d[block + 6]
        name_size = (name + 2) & ~1
        size = struct.unpack(">I", d[block + 6 + name_size:block + 10 + name_size])[0]
        total = 10 + name_size + size + (size & 1)
        if ident == 1039:
            del d[block:block + total]
            d[at:at + 4] = struct.pack(">I", length - total)
            break
        block += total
    with open(path, "wb") as f:
        f.write(d)


if __name__ == "__main__":
    main(sys.argv)
