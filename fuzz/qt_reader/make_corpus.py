#!/usr/bin/env python3
"""Writes the seed corpus: small QuickTime movies whose first JPEG frame is in a "PICT" or "mdat"
atom (with and without a QuickTime file type atom, an atom of size 0), made here so that the seeds
can be written again (the JPEG data by cjpeg)."""
import os
import struct
import subprocess

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def atom(kind, data, size=None):
    return struct.pack(">I4s", len(data) + 8 if size is None else size, kind) + data


def tiny_jpeg():
    ppm = b"P6 8 6 255\n" + bytes((x * 30 + y * 40 + c * 70) & 255 for y in range(6) for x in range(8) for c in range(3))
    return subprocess.run(["cjpeg", "-quality", "50"], input=ppm, capture_output=True, check=True).stdout


def seeds():
    jpeg = tiny_jpeg()
    return {
        "moov_mdat": atom(b"moov", bytes(16)) + atom(b"mdat", b"\xff\xd8\x00\x01" + jpeg),
        "wide_mdat_to_end": atom(b"wide", b"") + atom(b"mdat", jpeg, size=0),
        "pict_atom": atom(b"free", bytes(4)) + atom(b"PICT", bytes(12) + jpeg) + atom(b"mdat", jpeg),
        "ftyp_qt": atom(b"ftyp", b"qt  " + bytes(4) + b"qt  ") + atom(b"wide", b"") + atom(b"mdat", jpeg),
    }


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
