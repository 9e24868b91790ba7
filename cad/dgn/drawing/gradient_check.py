#!/usr/bin/python3
"""Gradient colours computed with numpy, for the gradient tests to compare against.

usage: gradient_check.py FILE
FILE holds one case a line: "mode angle invert k f1 c1 ... fk ck u v" (c as 0x00BBGGRR decimal).
Prints "r g b" a line, in the same order."""

import sys

import numpy as np


def param(mode, angle, u, v):
    # The point turned by -angle about the square's centre (as a complex number), then shrunk so
    # that the turned square fits the unit square again.
    z = complex(u - 0.5, v - 0.5)
    if abs(angle) > 1e-10:
        z = z * np.exp(-1j * angle) / (abs(np.cos(angle)) + abs(np.sin(angle)))
    x, y = z.real + 0.5, z.imag + 0.5
    if mode == 1:
        return x
    if mode == 3:
        return 1.0 - (2.0 * abs(x - 0.5)) ** 2
    if mode == 4:
        return 1.0 - 4.0 * ((x - 0.5) ** 2 + (y - 0.5) ** 2)
    if mode in (2, 5):
        return max(0.0, 1.0 - ((x - 0.5) ** 2 + y ** 2))
    return None


def colour(mode, angle, invert, keys, u, v):
    u, v = min(max(u, 0.0), 1.0), min(max(v, 0.0), 1.0)
    t = param(mode, angle, u, v)
    if t is None or not keys:
        return (255, 255, 255)
    if invert:
        t = 1.0 - t
    fractions = np.array([k[0] for k in keys])
    rgb = np.array([[c & 255, (c >> 8) & 255, (c >> 16) & 255] for _, c in keys], dtype=float)
    above = np.nonzero(fractions >= t)[0]
    i = int(above[0]) if len(above) else len(keys) - 1
    j = max(i - 1, 0)
    span = fractions[i] - fractions[j]
    f = (t - fractions[j]) / span if abs(span) > 1e-10 else 0.0
    mixed = rgb[j] + (rgb[i] - rgb[j]) * f
    return tuple(int(c) for c in np.clip(np.floor(mixed + 0.5), 0, 255))


def main():
    for line in open(sys.argv[1]):
        w = line.split()
        if not w:
            continue
        mode, angle, invert, k = int(w[0]), float(w[1]), int(w[2]) != 0, int(w[3])
        keys = [(float(w[4 + 2 * i]), int(w[5 + 2 * i])) for i in range(k)]
        u, v = float(w[4 + 2 * k]), float(w[5 + 2 * k])
        print("%d %d %d" % colour(mode, angle, invert, keys, u, v))


main()
