#!/usr/bin/env python3
"""Writes the Scitex CT seeds of this folder with the family's generator
(imaging/formats/scitex/make_sct.py) from one small plasma."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE = os.path.join(HERE, "..", "..", "..", "imaging", "formats", "scitex", "make_sct.py")

with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "s.ppm")
    subprocess.run(["convert", "-size", "9x5", "plasma:fractal", "-depth", "8", src], check=True)
    for name, options in {"cmyk": [], "cmy": ["--mask", "7", "--count", "3"], "black": ["--mask", "8"],
                          "mirrored": ["--scan", "3"], "no_black": ["--no-black"]}.items():
        subprocess.run(["python3", MAKE] + options + [src, os.path.join(HERE, name)], check=True)
