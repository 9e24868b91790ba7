#!/usr/bin/env python3
"""Writes the TGA seeds of this folder with netpbm and ImageMagick from one small plasma."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def sh(command, cwd):
    subprocess.run(command, shell=True, check=True, cwd=cwd, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as tmp:
    sh("convert -size 13x7 plasma:fractal -depth 8 s.ppm && pnmquant 200 s.ppm > q8.ppm", tmp)
    out = HERE
    sh(f"pamtotga s.ppm > '{out}/rle24'", tmp)
    sh(f"pamtotga -norle s.ppm > '{out}/raw24'", tmp)
    sh(f"pamtotga -cmap q8.ppm > '{out}/cmap'", tmp)
    sh(f"ppmtopgm s.ppm | pgmtopbm | pamtotga -mono > '{out}/mono'", tmp)
    sh(f"convert s.ppm -alpha set -channel A -fx 'i/w' +channel -compress RLE TGA:'{out}/rle32'", tmp)
    sh(f"convert s.ppm -orient TopLeft TGA:'{out}/top24'", tmp)
    sh(f"convert s.ppm -colors 30 -type palette -compress RLE TGA:'{out}/palette_rle'", tmp)
    sh(f"convert s.ppm -colorspace gray TGA:'{out}/grey'", tmp)
