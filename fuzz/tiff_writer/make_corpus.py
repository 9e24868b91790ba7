#!/usr/bin/env python3
"""Writes the seed corpus: three control bytes (compression, position, controls) before an empty
stream, before some of the reader's seeds, and before streams that are no classic TIFF."""
import os

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
reader = os.path.join(here, "..", "tiff_reader", "corpus")
os.makedirs(corpus, exist_ok=True)

seeds = {
    "new_none": bytes([0, 0, 0]),
    "new_g4_tiled": bytes([3, 0, 2]),
    "new_deflate_mm_planar": bytes([2, 0, 0x15]),
    "new_packbits_lsb": bytes([1, 0, 0x80 | 0x20]),
    "bigtiff": bytes([0, 0, 0]) + b"II+\x00\x08\x00\x00\x00" + bytes(16),
    "words": bytes([2, 1, 0]) + b"this is no image",
}
for i, name in enumerate(["rgb_none", "bw_g4", "bw_mm", "two_pages", "loop", "rgb_tiled"]):
    with open(os.path.join(reader, name), "rb") as f:
        seeds["add_" + name] = bytes([i % 8, i % 5, (i * 37) & 0xFF]) + f.read()
for name, data in seeds.items():
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)
