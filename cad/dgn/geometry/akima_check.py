#!/usr/bin/python3
"""Checks curve stroke points against scipy's Akima interpolation: per coordinate, over the
cumulative chord length of the vertices, within 1e-9, on the intervals 2 ... N-4.

usage: akima_check.py FILE   (lines "curve N", N vertex lines "x y z", then "point k s x y z")"""

import sys

import numpy as np
from scipy.interpolate import Akima1DInterpolator


def main():
    lines = open(sys.argv[1]).read().split("\n")
    i, checked, worst = 0, 0, 0.0
    while i < len(lines):
        if not lines[i].startswith("curve "):
            i += 1
            continue
        n = int(lines[i].split()[1])
        p = np.array([[float(v) for v in lines[i + 1 + j].split()] for j in range(n)])
        i += 1 + n
        chord = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(p, axis=0), axis=1))])
        splines = [Akima1DInterpolator(chord, p[:, c]) for c in range(3)]
        while i < len(lines) and lines[i].startswith("point "):
            k, s, *xyz = lines[i].split()[1:]
            at = chord[int(k)] + float(s)
            for c in range(3):
                worst = max(worst, abs(float(splines[c](at)) - float(xyz[c])))
            checked += 1
            i += 1
    if checked == 0 or worst > 1e-9:
        sys.exit(f"akima: {checked} points, worst difference {worst}")


if __name__ == "__main__":
    main()
