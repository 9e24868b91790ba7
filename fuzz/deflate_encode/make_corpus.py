#!/usr/bin/env python3
"""Writes the seed corpus of the Deflate encoder target: a pick byte, a row byte, then data."""
import os
import random

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(here, exist_ok=True)
rng = random.Random(7)
text = b' '.join(rng.choice([b'pixel', b'row', b'window', b'the', b'of', b'block']) for _ in range(4000))
noise = bytes(rng.getrandbits(8) for _ in range(5000))
photo = bytes(min(255, max(0, (x * 3 + (x // 300) * 5) % 256 + rng.randint(-3, 3))) for x in range(30000))
seeds = {
    'empty_level6': bytes([6, 0]),
    'one_level1': bytes([1, 0]) + b'x',
    'text_level6': bytes([6, 0]) + text,
    'text_level9_small_blocks': bytes([0x89, 3]) + text,
    'noise_level0': bytes([0, 0]) + noise,
    'noise_level4_window13': bytes([0x04, 0]) + noise,
    'zeros_level6': bytes([6, 0]) + bytes(70000),
    'photo_rows_level6': bytes([0x46, 99]) + photo,
    'photo_rows_level1_window14': bytes([0x51, 33]) + photo,
    'repeats_level5': bytes([5, 0]) + noise[:300] * 40,
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
