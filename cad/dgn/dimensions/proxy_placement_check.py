"""The proxy cell placements a test drew, against numpy: S(m) Tr(O) R from the generator's own
table (origin in master units, stored in UORs; m = 1 / 10000 UORs per master unit).

usage: proxy_placement_check.py GEN_DIR FILE, FILE holding "T handle t00 t01 ... t33" lines (a
placement) and "V handle index x y z" lines (vertex `index` of the F's line string as the explode
drew it, in world terms). Prints "handle max-difference" per line, then "ok" when every difference
is within 1e-12."""

import sys

import numpy as np

sys.path.insert(0, sys.argv[1])
import dims_proxy_gen  # noqa: E402

UORS = 10000.0


def expected(handle):
    origin, rotation = dims_proxy_gen.PLACEMENTS[handle]
    m = 1.0 / UORS
    s = np.diag([m, m, m, 1.0])
    t = np.identity(4)
    t[:3, 3] = np.array(origin) * UORS
    r = np.identity(4)
    r[:3, :3] = np.array(rotation, dtype=float).reshape(3, 3)
    return s @ t @ r


worst = 0.0
with open(sys.argv[2]) as f:
    for line in f:
        parts = line.split()
        if not parts:
            continue
        handle = int(parts[1], 16)
        if parts[0] == "T":
            drawn = np.array([float(v) for v in parts[2:]]).reshape(4, 4)
            diff = float(np.max(np.abs(drawn - expected(handle))))
        else:
            x, y = dims_proxy_gen.FLAG_POINTS[int(parts[2])]
            want = expected(handle) @ np.array([x * UORS, y * UORS, 0.0, 1.0])
            diff = float(np.max(np.abs(np.array([float(v) for v in parts[3:6]]) - want[:3])))
        worst = max(worst, diff)
        print("%x %.3g" % (handle, diff))
print("ok" if worst <= 1e-12 else "bad")
