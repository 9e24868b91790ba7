#!/usr/bin/python3
"""Checks drawn cones and revolutions against numpy and scipy.

usage: solid_check.py CASES.json

CASES.json may hold "quaternions": cones' rotations before and after a transform by "matrix" (a
rotation, perhaps times a uniform scale). A stored quaternion (w, x, y, z) gives the transpose of
scipy's rotation matrix of the same quaternion; the transformed cone's matrix must be the matrix
times the old one, its columns at unit length. Prints "quaternions E", E the largest entry error.

It may hold "rings": revolved shells whose "vertices" are the profile (its "profile" points)
followed by m points per profile point, the profile turned about the axis ("axis_point", unit
"axis") by the angles up to "sweep". Prints "rings R S": R the largest difference of a ring point's
distance from the axis (and of its place along the axis) from its profile point's, S the largest
distance of a ring's last point from scipy's turn of the profile point by the sweep."""

import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def stored_matrix(q):
    w, x, y, z = q
    return Rotation.from_quat([x, y, z, w]).as_matrix().T


def quaternion_error(cases):
    worst = 0.0
    for c in cases:
        m = np.array(c["matrix"], float)
        expected = m @ stored_matrix(c["before"])
        expected /= np.linalg.norm(expected, axis=0)
        worst = max(worst, float(np.abs(stored_matrix(c["after"]) - expected).max()))
    return worst


def ring_errors(cases):
    radial = swept = 0.0
    for c in cases:
        a, u = np.array(c["axis_point"], float), np.array(c["axis"], float)
        profile, v, m = np.array(c["profile"], float), np.array(c["vertices"], float), c["m"]
        turn = Rotation.from_rotvec(u * c["sweep"])
        n = len(profile)
        for k, p in enumerate(profile):
            ring = v[n + k * m:n + (k + 1) * m]
            along = (ring - a) @ u
            dist = np.linalg.norm((ring - a) - np.outer(along, u), axis=1)
            p_along = (p - a) @ u
            p_dist = np.linalg.norm((p - a) - p_along * u)
            radial = max(radial, float(np.abs(dist - p_dist).max()), float(np.abs(along - p_along).max()))
            swept = max(swept, float(np.linalg.norm(ring[-1] - (turn.apply(p - a) + a))))
    return radial, swept


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    if "quaternions" in cases:
        print("quaternions %.3g" % quaternion_error(cases["quaternions"]))
    if "rings" in cases:
        print("rings %.3g %.3g" % ring_errors(cases["rings"]))


if __name__ == "__main__":
    main()
