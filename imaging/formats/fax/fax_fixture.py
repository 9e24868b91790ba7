#!/usr/bin/env python3
"""Makes a fax-format fixture from a real bilevel page: a 1728 x 2200 text page rendered by
pbmtext, coded by libtiff's tiffcp (strip bytes located with tiffinfo -s) or by netpbm's pbmtog3,
then wrapped into the header of one of the fax-style formats. The TIFF the coded bytes came from
(the source page for pbmtog3) is left beside the fixture as <out>.tif, for ImageMagick to read.

    fax_fixture.py FORMAT CODING OUT [key=value ...]

FORMAT: cals btr ncr imt imr kfx lv; CODING: g4 g3 g3fill g32d pbmtog3 raw (NCR's uncompressed
rows). Keys: lsb=1 (the data least significant bit first, where the format can say so),
offset=N (IMR, KFX: where the data starts), bitsex=1 (KFX), invert=0 (IMT), magic=old (IMT: the
bytes 1B 2B 1F 00 an earlier writer of ours put), pmi=0 (NCR),
width=N height=N (the page's size), hwidth=N (the width the header names, when it is not the
page's), cut=N (keep only the first N coded bytes).
"""
import os
import re
import struct
import subprocess
import sys

WIDTH, HEIGHT = 1728, 2200


def sh(command, cwd):
    subprocess.run(command, shell=True, check=True, cwd=cwd, stderr=subprocess.DEVNULL)


def page(folder, width, height):
    """The text page as PBM (made once per folder and size)."""
    name = os.path.join(folder, f"page{width}x{height}.pbm")
    if not os.path.exists(name):
        lines = "\n".join(f"Line {i:02d}: The quick brown fox jumps over the lazy dog 0123456789 ({i * 37 % 101})"
                          for i in range(60))
        text = os.path.join(folder, "page.txt")
        with open(text, "w") as f:
            f.write(lines + "\n")
        sh(f"pbmtext -builtin fixed < page.txt | pamenlarge 3 > text.pbm && "
           f"pnmpad -white -left {min(48, width // 16)} -top {min(40, height // 10)} -right {width} -bottom {height} text.pbm | "
           f"pamcut -left 0 -top 0 -width {width} -height {height} > body.pbm && "
           f"pbmmake -black {max(width - 128, width // 2, 1)} 9 > rule.pbm && "
           f"pnmpaste rule.pbm {min(64, width // 4)} {max(height - 60, 0)} body.pbm > '{name}'", folder)
    return name


def strip_of(tiff):
    """The bytes of strip 0 of a one-strip TIFF, located with tiffinfo -s."""
    info = subprocess.run(["tiffinfo", "-s", tiff], check=True, capture_output=True, text=True).stdout
    tail = info[info.index("Strips:"):]
    offset, count = (int(v, 0) for v in re.search(r"\n\s*\d+:\s*\[\s*(\d+),\s*(\d+)\]", tail).groups())
    with open(tiff, "rb") as f:
        f.seek(offset)
        return f.read(count)


def coded(folder, coding, width, height, out, negated):
    """The coded page; negated codes the page's negative (for headers that say the coded white runs
    are black), the TIFF beside the fixture still holding the page itself."""
    source = page(folder, width, height)
    tif = out + ".tif"
    sh(f"pamtotiff -miniswhite '{source}' > '{tif}'", folder)
    if negated:
        sh(f"pnminvert '{source}' > negative.pbm", folder)
        source = os.path.join(folder, "negative.pbm")
    sh(f"pamtotiff -miniswhite '{source}' > src.tif", folder)
    if coding == "pbmtog3":
        # Pages of another width than a fax line's 1728 pixels are coded at their own width.
        fixed = [] if width == WIDTH else ["-nofixedwidth"]
        return subprocess.run(["pbmtog3", *fixed, source], check=True, capture_output=True).stdout
    if coding == "raw":
        with open(source, "rb") as f:
            data = f.read()
        return data[len(data) - (width + 7) // 8 * height:]
    option = {"g4": "g4", "g3": "g3", "g3fill": "g3:fill", "g32d": "g3:2d"}[coding]
    sh(f"tiffcp -r 1000000 -c {option} src.tif coded.tif", folder)
    if not negated:
        sh(f"cp coded.tif '{tif}'", folder)
    return strip_of(os.path.join(folder, "coded.tif"))


def reverse_bits(data):
    table = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
    return data.translate(table)


def record(text):
    return text.encode().ljust(128, b" ")


def wrap(fmt, coding, data, width, height, opt):
    lsb = opt.get("lsb") == "1"
    if lsb:
        data = reverse_bits(data)
    if fmt == "cals":
        keys = ["srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE", "srcgph: NONE",
                "doccls: NONE", "rtype: 1", "rorient: 000,270", f"rpelcnt: {width:06d},{height:06d}",
                "rdensty: 0200", "notes: NONE"]
        return b"".join(record(k) for k in keys) + b" " * 640 + data
    if fmt == "btr":
        head = struct.pack("<BHBHHBHBB16s16sH", 0xBB, 1, 1, 200, 200, 1, width, 2 if coding == "g32d" else 1, 0,
                           b"", b"", height)
        return head.ljust(128, b"\0") + data
    if fmt == "ncr":
        preamble = struct.pack("<5I", 0x000A6E6E, 94, 6702, 0x00010001, 74)
        depth = 1
        body = struct.pack("<4H16s8sII", 1 if coding == "raw" else 4, 0, 0, 0, b"", b"", 0, len(data))
        body += struct.pack("<17H", depth, depth, width, width, height, height, 1, int(opt.get("pmi", "1")), 0,
                            2 if lsb else 1, 1, 0, 1, 200, 200, 2, 0)
        return preamble + body + data
    if fmt == "imt":
        # The magic is the dword 0x00314327: the bytes 27 43 31 00 in hex.
        magic = bytes([0x1B, 0x2B, 0x1F, 0x00]) if opt.get("magic") == "old" else struct.pack("<I", 0x00314327)
        head = struct.pack("<4sHBBIIHBBBB", magic, 1, 3 if coding == "g4" else 1, 0, height,
                           width // 8, 200, 1 if lsb else 0, 0, int(opt.get("invert", "1")), 0)
        return head + data
    if fmt == "imr":
        offset = int(opt.get("offset", "76"))
        head = b"IRCIMAGE" + b"\0" * 20 + b"CCITT-G4" + b"\0" * 8
        head += struct.pack("<III4sIIII", width, height, 0, b"in\0\0", 200, 200, 0, offset)
        return head.ljust(offset, b"\xA5") + data
    if fmt == "kfx":
        offset = int(opt.get("offset", "0"))
        data = reverse_bits(data) if not lsb else data  # KFX data is least significant bit first
        if opt.get("bitsex") == "1":
            raise SystemExit("bitsex fixtures are made by the tests")
        head = struct.pack("<4sHHIHHHBBHHBBH", b".KFX", 128, 1, 7, width // 8, height, 1, 0, 0, 7874, 7874, 1, 1, 0)
        head = head.ljust(88, b"\0") + struct.pack("<II", offset, len(data))
        head = head.ljust(128, b"\0")
        return head.ljust(offset, b"\x5A") + data if offset else head + data
    if fmt == "lv":
        g3 = coding != "g4"
        head = struct.pack("<BBHHHHHBBH", 0xDC, 0xDC, 0, 0, height, width, 1, 2 if g3 else 4, 0 if lsb else 1, 1)
        head = head.ljust(32, b"\0") + b"LV page".ljust(480, b" ")
        return head + data
    raise SystemExit(f"unknown format {fmt}")


def main():
    fmt, coding, out = sys.argv[1:4]
    opt = dict(a.split("=", 1) for a in sys.argv[4:])
    width, height = int(opt.get("width", WIDTH)), int(opt.get("height", HEIGHT))
    folder = os.path.dirname(os.path.abspath(out))
    negated = coding != "raw" and (opt.get("pmi") == "0" or opt.get("invert") == "0")
    data = coded(folder, coding, width, height, os.path.abspath(out), negated)
    if "cut" in opt:
        data = data[:int(opt["cut"])]
    with open(out, "wb") as f:
        f.write(wrap(fmt, coding, data, int(opt.get("hwidth", width)), height, opt))


if __name__ == "__main__":
    main()
