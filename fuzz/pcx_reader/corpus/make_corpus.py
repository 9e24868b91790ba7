#!/usr/bin/env python3
"""Writes the PCX and DCX seeds of this folder with netpbm and ImageMagick from one small plasma."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def sh(command, cwd):
    subprocess.run(command, shell=True, check=True, cwd=cwd, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as tmp:
    sh("convert -size 13x7 plasma:fractal -depth 8 s.ppm && pnmquant 16 s.ppm > q.ppm && pnmquant 200 s.ppm > q8.ppm",
       tmp)
    out = HERE
    sh(f"ppmtopcx q.ppm > '{out}/planes4'", tmp)
    sh(f"ppmtopcx -packed q.ppm > '{out}/packed4'", tmp)
    sh(f"ppmtopcx -8bit q8.ppm > '{out}/bit8'", tmp)
    sh(f"ppmtopcx -24bit s.ppm > '{out}/bit24'", tmp)
    sh(f"ppmtopgm s.ppm | pgmtopbm | ppmtopcx > '{out}/mono'", tmp)
    sh(f"convert s.ppm s.ppm -colors 60 -type palette DCX:'{out}/two_pages.dcx'", tmp)
