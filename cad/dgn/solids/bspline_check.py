#!/usr/bin/python3
"""Checks sampled B-spline curves against scipy's BSpline and ezdxf's BSpline.

usage: bspline_check.py CASES.json
       bspline_check.py --area REGION.json

CASES.json holds a list of curves as the element stores them: "order", "closed", "poles" (x, y,
z), "weights" (or null), "knots" (the stored interior knots, or null) and "samples", the points
the library sampled. The knot vector is completed here on its own: an open curve gets the order's
zeros and ones at its ends (or a clamped uniform vector when it stores none), a closed curve is
extended by one period at each end with its first order - 1 poles again (the unclamped vector,
so that the library's clamping is checked too). Rational curves are
evaluated in homogeneous coordinates (scipy) and by ezdxf's own rational evaluation.

Prints one line per curve: its name, then for scipy and for ezdxf the largest distance of a sample
point from the curve and the largest distance of a chord's midpoint from the curve, as fractions
of the pole box's diagonal.

With --area, REGION.json holds one closed curve in the same form and a "hole" polygon: prints
shapely's area of the curve's region less the hole, the curve evaluated on a fine grid."""

import json
import math
import sys

import numpy as np
from ezdxf.math import BSpline as EzBSpline
from scipy.interpolate import BSpline


def knot_vector(case):
    k, poles, stored, closed = case["order"], case["poles"], case["knots"], case["closed"]
    n = len(poles)
    w = case["weights"] or [1.0] * n
    if closed:
        s = [0.0] + list(stored) + [1.0] if stored else [float(i) for i in range(n + 1)]
        period = s[-1] - s[0]
        knots = [s[n + 1 - k + i] - period for i in range(k - 1)] + s + [s[l] + period for l in range(1, k)]
        return knots, poles + poles[:k - 1], w + w[:k - 1]
    if stored:
        knots = [0.0] * k + list(stored) + [1.0] * k
    else:
        knots = [0.0] * k + [float(i) for i in range(1, n - k + 1)] + [float(n - k + 1)] * k
    return knots, poles, w


def evaluators(case):
    knots, poles, w = knot_vector(case)
    k = case["order"]
    t = np.array(knots)
    P = np.array(poles, dtype=float)
    W = np.array(w, dtype=float)
    homogeneous = BSpline(t, np.hstack([P * W[:, None], W[:, None]]), k - 1, extrapolate=False)
    lo, hi = t[k - 1], t[len(poles)]

    def scipy_eval(u):
        h = homogeneous(u)
        return h[..., :3] / h[..., 3:4]

    ez = EzBSpline(poles, order=k, knots=knots, weights=w if case["weights"] else None)
    # ezdxf may keep the knots on another range (it moves a vector that starts below 0 to 0..1):
    # the parameter is mapped onto its range.
    kz = ez.knots()
    scale = (kz[-1] - kz[0]) / (knots[-1] - knots[0])

    def ezdxf_eval(u):
        return np.array([list(ez.point(kz[0] + (float(x) - knots[0]) * scale)) for x in np.atleast_1d(u)])

    return lo, hi, scipy_eval, ezdxf_eval


def distance_to_curve(points, lo, hi, evaluate, grid):
    """The largest of the points' distances to the curve: for each the nearest of a dense grid,
    then a golden-section search between its neighbours, all points at once."""
    if len(points) == 0:
        return 0.0
    us = np.linspace(lo, hi, grid)
    curve = evaluate(us)
    nearest = np.array([int(np.argmin(np.linalg.norm(curve - p, axis=1))) for p in points])
    a, b = us[np.maximum(nearest - 1, 0)], us[np.minimum(nearest + 1, grid - 1)]
    f = lambda u: np.linalg.norm(evaluate(u) - points, axis=1)
    g = (math.sqrt(5) - 1) / 2
    for _ in range(60):
        c, e = b - g * (b - a), a + g * (b - a)
        left = f(c) < f(e)
        b = np.where(left, e, b)
        a = np.where(left, a, c)
    return float(np.max(f((a + b) / 2)))


def area(region):
    from shapely.geometry import Polygon
    lo, hi, scipy_eval, _ = evaluators(region)
    outline = scipy_eval(np.linspace(lo, hi, 200001))[:, :2]
    print("%.12f" % Polygon(outline, [region["hole"]]).area)


def main():
    if sys.argv[1] == "--area":
        area(json.load(open(sys.argv[2])))
        return
    cases = json.load(open(sys.argv[1]))
    for case in cases:
        P = np.array(case["poles"], dtype=float)
        size = float(np.linalg.norm(P.max(axis=0) - P.min(axis=0))) or 1.0
        S = np.array(case["samples"], dtype=float)
        mids = (S[1:] + S[:-1]) / 2 if len(S) > 1 else S
        lo, hi, scipy_eval, ezdxf_eval = evaluators(case)
        figures = []
        # ezdxf evaluates in Python, point by point: every few samples are enough for it.
        step = max(1, len(S) // 40)
        for evaluate, grid, every in ((scipy_eval, 4001, 1), (ezdxf_eval, 801, step)):
            figures.append(distance_to_curve(S[::every], lo, hi, evaluate, grid) / size)
            figures.append(distance_to_curve(mids[::every], lo, hi, evaluate, grid) / size)
        print(case["name"], " ".join("%.3e" % f for f in figures))


if __name__ == "__main__":
    main()
