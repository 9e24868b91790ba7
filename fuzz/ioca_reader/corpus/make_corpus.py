#!/usr/bin/env python3
"""Writes the seeds of fuzz_ioca_reader: IOCA segments, MO:DCA documents and AFP files by hand
(white Group 4 rows, pages of the largest size, uncompressed rows, solid tiles, fields cut across Image Picture Data fields,
two image objects), and with LIBRARY given, text pages our writer saves in each coding.

    make_corpus.py [LIBRARY]
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def segment(w, h, compression, data, extra=b"", bits=1, unit=0, res=2000):
    s = bytes([0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, unit]) + struct.pack(">HHHH", res, res, w, h)
    s += bytes([0x95, 0x02, compression, 0x01, 0x96, 0x01, bits]) + extra
    for at in range(0, max(len(data), 1), 8153):
        chunk = data[at:at + 8153]
        s += b"\xfe\x92" + struct.pack(">H", len(chunk)) + chunk
    return s + b"\x93\x00\x71\x00"


def field(ident, data=b""):
    return struct.pack(">H", 8 + len(data)) + ident + b"\x00\x00\x00" + data


def modca(segments, cut=8000):
    out = field(b"\xd3\xa8\xa8", b"\xff" * 8)
    for s in segments:
        out += field(b"\xd3\xa8\xfb")
        for at in range(0, len(s), cut):
            out += field(b"\xd3\xee\xfb", s[at:at + cut])
        out += field(b"\xd3\xa9\xfb")
    return out + field(b"\xd3\xa9\xa8", b"\xff" * 8)


def afp(data):
    out, at = b"", 0
    while at + 8 <= len(data):
        n = struct.unpack(">H", data[at:at + 2])[0]
        out += b"\x5a" + data[at:at + n]
        at += n
    return out


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main(argv):
    g4 = segment(32, 16, 0x82, b"\xff\xff")
    raw = segment(16, 4, 0x03, bytes([0xF0, 0x0F, 0xAA, 0x55, 0x00, 0xFF, 0x81, 0x18]))
    tiles = segment(32, 8, 0x82, b"", extra=bytes([0x9D, 0x09, 0, 16, 0, 8, 0, 2, 0, 1, 0x10,
                                                   0x9E, 0x06, 0, 0, 0, 0, 1, 0]))
    write("white-g4.ica", g4)
    write("raw.ica", raw)
    write("solid-tiles.ica", tiles)
    write("two-objects.mod", modca([g4, raw]))
    write("split-fields.mod", modca([g4], cut=3))
    write("two-objects.afp", afp(modca([raw, g4])))
    # The largest page a segment names, its size backed by 20 KB of coded rows.
    write("square-65535-g4.mod", modca([segment(65535, 65535, 0x82, b"\xff" * 20000)]))
    write("square-65535-mr.afp", afp(modca([segment(65535, 65535, 0x81, b"\xff" * 20000)])))
    if len(argv) > 1:
        fixture = os.path.join(HERE, "..", "..", "..", "imaging", "formats", "ioca", "ioca_fixture.py")
        scratch = tempfile.mkdtemp()
        for fmt, coding, name in (("ioca", "g3", "text-g3.ica"), ("modca", "g4", "text-g4.mod"),
                                  ("modca", "mmr", "text-mmr.mod")):
            out = os.path.join(scratch, name)
            subprocess.run([sys.executable, fixture, argv[1], fmt, coding, out, "width=96", "height=40"], check=True)
            with open(out, "rb") as f:
                write(name, f.read())
        subprocess.run(["rm", "-rf", scratch], check=True)


if __name__ == "__main__":
    main(sys.argv)
