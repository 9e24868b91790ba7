#!/usr/bin/env python3
"""Writes the seed corpus: AFX images, a 1024-byte header stored XOR 0x01 ahead of a JPEG stream
(colour and grey, by cjpeg), made here so that the seeds can be written again."""
import os
import struct
import subprocess

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def header(width, height):
    plain = bytearray(1024)
    plain[0:8] = b"AutoFX\0\0"
    plain[8:12] = bytes([1, 2, 3, 4])
    plain[12:20] = struct.pack(">II", width, height)
    plain[20:26] = struct.pack(">HHH", 1, 2, 3)
    plain[26:26 + 9] = b"seed name"
    stored = bytearray(b ^ 1 for b in plain)
    stored[1:4] = b"AFX"
    return bytes(stored)


def jpeg(grey):
    channels = 1 if grey else 3
    ppm = (b"P5" if grey else b"P6") + b" 8 6 255\n"
    ppm += bytes((x * 30 + y * 40 + c * 70) & 255 for y in range(6) for x in range(8) for c in range(channels))
    return subprocess.run(["cjpeg", "-quality", "60"], input=ppm, capture_output=True, check=True).stdout


def seeds():
    return {"afx_colour": header(8, 6) + jpeg(False), "afx_grey": header(8, 6) + jpeg(True)}


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
