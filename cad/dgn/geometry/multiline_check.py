#!/usr/bin/python3
"""Checks a multiline's geometry against shapely: each profile line along the open work line is
shapely's mitred parallel offset of it (Hausdorff distance at most 1e-9), and the band outline of
a symmetric multiline has the area of shapely's flat, mitred buffer (relative difference at most
1e-9).

usage: multiline_check.py FILE
  "path x0 y0 x1 y1 ...", then "profile d x0 y0 ..." per profile line, then "outline w x0 y0 ..."."""

import sys

from shapely.geometry import LineString, Polygon


def floats(words):
    v = [float(x) for x in words]
    return list(zip(v[0::2], v[1::2]))


def main():
    path, failures = None, []
    for line in open(sys.argv[1]):
        words = line.split()
        if not words:
            continue
        if words[0] == "path":
            path = LineString(floats(words[1:]))
        elif words[0] == "profile":
            d = float(words[1])
            expected = path.parallel_offset(abs(d), "left" if d > 0 else "right", join_style=2, mitre_limit=10.0)
            got = LineString(floats(words[2:]))
            gap = got.hausdorff_distance(expected)
            if gap > 1e-9:
                failures.append("profile %r: %r from shapely's offset %s" % (d, gap, expected.wkt))
        elif words[0] == "outline":
            w = float(words[1])
            drawn = Polygon(floats(words[2:]))
            expected = path.buffer(w, cap_style=2, join_style=2, mitre_limit=10.0)
            if not drawn.is_valid or abs(drawn.area - expected.area) > 1e-9 * expected.area:
                failures.append("outline of %r: area %r, shapely's %r (valid %s)" %
                                (w, drawn.area, expected.area, drawn.is_valid))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
