#!/usr/bin/python3
"""Checks quaternion matrices against scipy's Rotation: each matrix is the transpose of scipy's
for (w, x, y, z), and the quaternion read back from it is the same rotation.

usage: quaternion_check.py FILE   (lines "w x y z m00 … m22 w' x' y' z'")"""

import sys

import numpy as np
from scipy.spatial.transform import Rotation


def main():
    rows = [[float(v) for v in line.split()] for line in open(sys.argv[1]) if line.strip()]
    worst = 0.0
    for r in rows:
        w, x, y, z = r[0:4]
        ours = np.array(r[4:13]).reshape(3, 3)
        theirs = Rotation.from_quat([x, y, z, w]).as_matrix()
        worst = max(worst, np.abs(ours - theirs.T).max())
        bw, bx, by, bz = r[13:17]
        back = Rotation.from_quat([bx, by, bz, bw]).as_matrix()
        worst = max(worst, np.abs(back - theirs).max())
    if not rows or worst > 1e-12:
        sys.exit(f"quaternions: {len(rows)} rows, worst difference {worst}")


if __name__ == "__main__":
    main()
