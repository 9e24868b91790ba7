#!/usr/bin/env python3
"""Writes the seed corpus of jpeg_encoder: control bytes for each coding process, layout and depth,
followed by a few samples that the target repeats over the image (see jpeg_encoder_fuzz.cpp).
Seeds kept from fuzzing (progressive_layout_*, lossless_7_bits_*) are not written here; they stay
as they are."""
import math
import pathlib

HERE = pathlib.Path(__file__).parent / "corpus"


def controls(channels, save_type, depth, quality, decimation, optimise=0, predictor=0, restart=0,
             width=8, height=8, records=()):
    b0 = channels | save_type << 2 | depth << 4
    b3 = optimise | predictor << 1 | restart << 4
    head = bytes([b0, quality & 0xFF, decimation, b3, (width - 1) & 127, max(0, width - 128), height - 1,
                  len(records)])
    for r in records:
        head += bytes(v & 0xFF for v in r)
    return head


def pixels(n):
    return bytes(int(128 + 100 * math.sin(i / 5.0) * math.cos(i / 17.0)) for i in range(n))


SEEDS = {
    "grey_sequential": controls(0, 0, 0, 75, 0, width=13, height=9),
    "rgb_420_optimised_restart": controls(1, 0, 0, 85, 3, optimise=1, restart=2, width=21, height=14),
    "rgb_progressive_default_script": controls(1, 2, 0, 80, 3, width=17, height=16),
    "grey_progressive_default_script": controls(0, 2, 0, 60, 0, width=9, height=11),
    "grey_progressive_own_script": controls(0, 2, 0, 90, 0, width=16, height=8,
                                            records=[(0, 0, 7, 0, 0), (1, 63, 7, 0, 1)]),
    "grey_lossless_16_bits": controls(0, 1, 14, 0, 0, predictor=7, width=10, height=6),
    "rgb_lossless_8_bits": controls(1, 1, 6, 0, 0, predictor=1, width=7, height=5),
    "cmyk_sequential": controls(3, 0, 0, 70, 0, width=12, height=12),
    "rgb_12_bits": controls(1, 0, 1, 95, 1, width=11, height=10),
    "rgb_layout_11_refused": controls(1, 0, 0, -5, 11, width=9, height=9),
    "rgb_coefficient_mode": controls(1, 0, 0, 90, 0x10, width=32, height=8),
    "grey_coefficient_mode_progressive": controls(0, 2, 0, 50, 0x10, width=48, height=16),
}

HERE.mkdir(exist_ok=True)
for name, head in SEEDS.items():
    (HERE / name).write_bytes(head + pixels(96))
