#!/usr/bin/env python3
"""Writes the seed corpus of tiff_jpeg_write: two control bytes (TIFF layout, JFIF save settings)
before small images made by ImageMagick's convert in the formats the target loads."""
import pathlib
import subprocess

HERE = pathlib.Path(__file__).parent / "corpus"

IMAGES = {
    # name: (layout byte, JFIF byte, convert arguments before the output)
    "rgb_png_strips": (0x03, 0xC8, ["-size", "24x17", "plasma:fractal", "-depth", "8"], "PNG24"),
    "grey_png_ycbcr": (0x41, 0x30, ["-size", "19x9", "gradient:black-white", "-colorspace", "Gray"], "PNG8"),
    "rgb_bmp_tiled": (0x11, 0x64, ["-size", "33x20", "gradient:red-blue"], "BMP3"),
    "rgba_png_planar": (0x09, 0x20, ["-size", "12x12", "gradient:red-none", "-depth", "8"], "PNG32"),
    "rgb16_tiff_old": (0x20, 0x50, ["-size", "10x7", "gradient:green-yellow", "-depth", "16"], "TIFF"),
    "cmyk_jpeg": (0x05, 0x98, ["-size", "16x16", "gradient:cyan-magenta", "-colorspace", "CMYK"], "JPG"),
    "palette_png": (0x07, 0x10, ["-size", "9x9", "plasma:", "-colors", "6"], "PNG8"),
}

HERE.mkdir(exist_ok=True)
for name, (layout, jfif, args, fmt) in IMAGES.items():
    data = subprocess.run(["convert", "-seed", "3", *args, f"{fmt}:-"], check=True, capture_output=True).stdout
    (HERE / name).write_bytes(bytes([layout, jfif]) + data)
