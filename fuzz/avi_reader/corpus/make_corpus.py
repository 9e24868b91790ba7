#!/usr/bin/env python3
"""Writes the AVI seeds of this folder with ffmpeg: two raw frames of a small test picture in each
pixel format the filter reads from ffmpeg."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

for fmt in ("bgr24", "pal8", "rgb555le"):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=9x5:rate=5", "-frames:v", "2",
                    "-c:v", "rawvideo", "-pix_fmt", fmt, os.path.join(HERE, fmt + ".avi")], check=True)
