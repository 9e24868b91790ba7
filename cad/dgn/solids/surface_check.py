#!/usr/bin/python3
"""The checks of B-spline surfaces against scipy and shapely.

  surface_check.py --eval FILE    the largest point and normal deviation of the evaluated points
                                  from scipy's tensor-product evaluation of the stored surface
  surface_check.py --area FILE    the area of the symmetric difference between the union of the
                                  (u, v) triangles and the trimmed domain (the even-odd region of
                                  the loops), then the domain's area
  surface_check.py --rules FILE   the number of rule pieces whose midpoints leave the trim, then
                                  the number of midpoints tested

FILE lines:
  surface uOrder vOrder uClosed vClosed nu nv
  knotsU v...            the stored knots (possibly none)
  knotsV v...
  pole i j x y z w       every pole, u index i, v index j
  point u v x y z nx ny nz
  loop u v u v ...       a trimming loop (closing point optional)
  tri u v u v u v
  piece u v u v          a rule curve's stretch between two fit points
"""

import sys

import numpy as np
from scipy.interpolate import BSpline


def complete(stored, n, k, closed):
    """The knot vector and the pole index of each basis function, from the stored knots."""
    K = list(stored)
    m = len(K)
    if closed:
        if m == n - 1:
            S = [0.0] + K + [1.0]
        elif n > 3 and m == n - 3:
            S = [0.0, 0.0] + K + [1.0, 1.0]
        else:
            S = [i / n for i in range(n + 1)]
        period = S[-1] - S[0]
        # Periodic: knot t[i] is S[i - 1] continued by whole periods on either side.
        count = n + 2 * k - 1
        t = []
        for i in range(count):
            j = i - 1
            t.append(S[j % n] + (j // n) * period)
        return np.array(t), [i % n for i in range(n + k - 1)]
    if m == n - k:
        t = [0.0] * k + K + [1.0] * k
    elif m == 0:
        t = [0.0] * k + [i / (n - k + 1) for i in range(1, n - k + 1)] + [1.0] * k
    else:
        t = K
    return np.array(t), list(range(n))


def basis(t, k, count, x, nu=0):
    spline = BSpline(t, np.eye(count), k - 1, extrapolate=False)
    # The end of the range belongs to the last span.
    lo, hi = t[k - 1], t[count]
    x = min(max(x, lo), hi - 1e-13 * max(1.0, abs(hi)))
    return spline(x, nu=nu)


def read(path):
    d = {"poles": {}, "points": [], "loops": [], "tris": [], "pieces": []}
    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == "surface":
            d["uk"], d["vk"], d["uc"], d["vc"], d["nu"], d["nv"] = map(int, f[1:7])
        elif f[0] == "knotsU":
            d["ku"] = [float(v) for v in f[1:]]
        elif f[0] == "knotsV":
            d["kv"] = [float(v) for v in f[1:]]
        elif f[0] == "pole":
            d["poles"][(int(f[1]), int(f[2]))] = [float(v) for v in f[3:7]]
        elif f[0] == "point":
            d["points"].append([float(v) for v in f[1:9]])
        elif f[0] == "loop":
            v = [float(x) for x in f[1:]]
            d["loops"].append(list(zip(v[0::2], v[1::2])))
        elif f[0] == "tri":
            v = [float(x) for x in f[1:]]
            d["tris"].append(list(zip(v[0::2], v[1::2])))
        elif f[0] == "piece":
            d["pieces"].append([float(x) for x in f[1:5]])
    return d


def evaluate(d):
    nu, nv, ku, kv = d["nu"], d["nv"], d["uk"], d["vk"]
    tu, iu = complete(d["ku"], nu, ku, d["uc"])
    tv, iv = complete(d["kv"], nv, kv, d["vc"])
    H = np.zeros((len(iu), len(iv), 4))
    for a, i in enumerate(iu):
        for b, j in enumerate(iv):
            x, y, z, w = d["poles"][(i, j)]
            H[a, b] = [x * w, y * w, z * w, w]
    worst_p = worst_n = 0.0
    for u, v, x, y, z, nx, ny, nz in d["points"]:
        Bu, Bv = basis(tu, ku, len(iu), u), basis(tv, kv, len(iv), v)
        Du, Dv = basis(tu, ku, len(iu), u, 1), basis(tv, kv, len(iv), v, 1)
        A = np.einsum("a,abc,b->c", Bu, H, Bv)
        Au = np.einsum("a,abc,b->c", Du, H, Bv)
        Av = np.einsum("a,abc,b->c", Bu, H, Dv)
        w = A[3]
        S = A[:3] / w
        Su = (Au[:3] - Au[3] * S) / w
        Sv = (Av[:3] - Av[3] * S) / w
        N = np.cross(Su, Sv)
        N = N / np.linalg.norm(N)
        worst_p = max(worst_p, float(np.max(np.abs(S - [x, y, z]))))
        worst_n = max(worst_n, float(np.max(np.abs(N - [nx, ny, nz]))))
    print("%.3e %.3e %d" % (worst_p, worst_n, len(d["points"])))


def domain(loops):
    from shapely.geometry import Polygon
    region = None
    for l in loops:
        p = Polygon(l).buffer(0)
        region = p if region is None else region.symmetric_difference(p)
    return region


def area(d):
    from shapely.geometry import Polygon
    from shapely.ops import unary_union
    region = domain(d["loops"])
    tris = [Polygon(t) for t in d["tris"] if Polygon(t).area > 0]
    union = unary_union(tris)
    print("%.3e %.9f %d" % (union.symmetric_difference(region).area, region.area, len(tris)))


def rules(d):
    from shapely.geometry import Point
    region = domain(d["loops"]).buffer(1e-9)
    outside = 0
    for u1, v1, u2, v2 in d["pieces"]:
        if not region.contains(Point((u1 + u2) / 2, (v1 + v2) / 2)):
            outside += 1
    print("%d %d" % (outside, len(d["pieces"])))


if __name__ == "__main__":
    mode, path = sys.argv[1], sys.argv[2]
    {"--eval": evaluate, "--area": area, "--rules": rules}[mode](read(path))
