#!/usr/bin/python3
"""Checks the stroke points of ellipses and arcs against the analytic curve with numpy: every
point is centre + a*cos(t)*P + b*sin(t)*S for t = start + sweep*i/n (P, S the primary and
secondary directions from the element's own angle or quaternion), within 1e-9 relative to the
curve's size, and the count is n + 1 with n = ceil(|sweep| / (2*acos(1 - d/r))), 1 <= n <= 16384,
r the larger axis and d the deviation (d <= 0 taken as 1e-6*r, d >= r as r/2).

usage: arcs_check.py FILE
  lines "curve KIND cx cy cz a b start sweep deviation R..." (KIND 2d: R is the rotation angle;
  3d: R is the quaternion w x y z), then "p x y z" per point."""

import math
import sys

import numpy as np


def directions(kind, r):
    if kind == "2d":
        t = r[0]
        return np.array([math.cos(t), math.sin(t), 0.0]), np.array([-math.sin(t), math.cos(t), 0.0])
    w, x, y, z = r
    p = np.array([w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)])
    s = np.array([2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)])
    return p, s


def expected_segments(sweep, r, d):
    if not d > 0:
        d = 1e-6 * r
    elif d >= r:
        d = r / 2
    n = math.ceil(abs(sweep) / (2 * math.acos(1 - d / r)))
    return min(max(n, 1), 16384)


def check(head, points):
    kind = head[1]
    c = np.array([float(v) for v in head[2:5]])
    a, b, start, sweep, dev = (float(v) for v in head[5:10])
    p, s = directions(kind, [float(v) for v in head[10:]])
    n = expected_segments(sweep, max(abs(a), abs(b)), dev)
    if len(points) != n + 1:
        return f"{len(points)} points, want {n + 1}"
    t = start + sweep * np.arange(n + 1) / n
    want = c + np.outer(a * np.cos(t), p) + np.outer(b * np.sin(t), s)
    got = np.array(points)
    size = max(abs(a), abs(b), float(np.max(np.abs(c))), 1e-300)
    err = float(np.max(np.abs(got - want))) / size
    if err > 1e-9:
        return f"off the curve by {err:.3g} of its size"
    return None


def main():
    lines = [line.split() for line in open(sys.argv[1]).read().split("\n") if line.strip()]
    failures, curves, i = 0, 0, 0
    while i < len(lines):
        head = lines[i]
        i += 1
        points = []
        while i < len(lines) and lines[i][0] == "p":
            points.append([float(v) for v in lines[i][1:4]])
            i += 1
        curves += 1
        problem = check(head, points)
        if problem:
            failures += 1
            print("curve", " ".join(head[1:]), ":", problem)
    print(f"{curves} curves, {failures} failures")
    return 1 if failures or not curves else 0


if __name__ == "__main__":
    sys.exit(main())
