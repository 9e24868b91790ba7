#!/usr/bin/env python3
"""Writes the seed corpus: small GIFs (still, interlaced, transparent, animated with local tables)
made by ImageMagick and gifsicle, and LZW code streams taken from TIFF strips that tiffcp wrote,
each behind the road byte the fuzz target reads first."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def first_strip(path):
    data = open(path, "rb").read()
    e = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(e + "I", data[4:8])[0]
    (n,) = struct.unpack(e + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        tag, typ, count, value = struct.unpack(e + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if typ == 3 and count == 1:
            value &= 0xFFFF if e == "<" else 0xFFFFFFFF
            if e == ">":
                value >>= 16
        tags[tag] = value
    return data[tags[273]:tags[273] + tags[279]]


def main():
    os.makedirs(HERE, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        p = lambda name: os.path.join(tmp, name)
        run("convert", "-seed", "2", "-size", "24x16", "plasma:fractal", p("src.png"))
        gifs = {
            "gif_still": ["convert", p("src.png"), "-colors", "32", p("a.gif")],
            "gif_interlaced": ["convert", p("src.png"), "-colors", "16", "-interlace", "GIF", p("a.gif")],
            "gif_two_colours": ["convert", "-size", "17x9", "pattern:checkerboard", "-colors", "2", p("a.gif")],
            "gif_transparent": ["convert", "-size", "12x10", "xc:none", "-fill", "red", "-draw",
                                "circle 6,5 6,2", p("a.gif")],
            "gif_animated": ["convert", "-delay", "5", p("src.png"), "-colors", "8", "(", "-size", "6x5",
                             "xc:green", "-repage", "+3+2", ")", "-dispose", "previous", "(", "-size", "4x4",
                             "xc:blue", "-repage", "+9+9", ")", "-loop", "0", p("a.gif")],
        }
        for name, command in gifs.items():
            run(*command)
            open(os.path.join(HERE, name), "wb").write(b"\x00" + open(p("a.gif"), "rb").read())
        run("gifsicle", "-O2", "--interlace", "--colors", "16", p("a.gif"), "-o", p("b.gif"))
        open(os.path.join(HERE, "gif_gifsicle"), "wb").write(b"\x00" + open(p("b.gif"), "rb").read())
        strips = {
            "strip_grey": (["-colorspace", "gray"], "-c lzw", 0x08),
            "strip_rgb_predictor": ([], "-c lzw:2", 0x38),
            "strip_rgb_planar": ([], "-c lzw", 0x98),
        }
        for name, (im, cp, shape) in strips.items():
            run("convert", p("src.png"), *im, "-crop", "9x9+0+0", "-depth", "8", p("s.tif"))
            run("tiffcp", *cp.split(), "-r", "9", p("s.tif"), p("l.tif"))
            code = first_strip(p("l.tif"))
            open(os.path.join(HERE, name), "wb").write(bytes([1, shape]) + code)
            open(os.path.join(HERE, name.replace("strip", "raw")), "wb").write(bytes([2, 0x4A]) + code)


if __name__ == "__main__":
    main()
