#!/usr/bin/python3
"""Ordinate values as ezdxf measures them, written as a table for the ordinate dimension test:
ordinate dimensions (add_ordinate_dim) of y type (dtype 0) and x type (dtype 1) at several
rotations, measured from an origin to a feature location.

Each row: type (x or y), rotation (radians) of the dimension whose x axis runs along the
extension lines, origin x y and feature x y (world coordinates, as ezdxf placed them), then
ezdxf's measured value (unsigned), all with 17 digits."""
import math
import sys

import ezdxf
from ezdxf.render.dim_ordinate import OrdinateDimension


def main(path):
    doc = ezdxf.new()
    msp = doc.modelspace()
    rows = []
    origins = [(0.0, 0.0), (1.0, 1.0), (-250.5, 1e4)]
    features = [(3.0, -5.0), (0.0, 7.25), (-12.5, -0.001), (1234.5, 987.25), (1e-7, 2.0)]
    for ox, oy in origins:
        for fx, fy in features:
            for degrees in (0.0, 30.0, 90.0, 135.0, -60.0, 200.0):
                for dtype in (0, 1):
                    dim = msp.add_ordinate_dim(feature_location=(fx, fy), offset=(fx + 3, fy + 3), dtype=dtype,
                                               origin=(ox, oy), rotation=degrees)
                    d = dim.dimension
                    value = OrdinateDimension(d).measurement.raw_value
                    origin, feature = d.dxf.defpoint, d.dxf.defpoint2
                    # A y type measures along the turned y axis: its extension lines run along the
                    # turned x axis. An x type measures along the turned x axis: its lines run along
                    # the turned y axis, the x axis of a dimension turned a quarter less.
                    angle = math.radians(degrees) if dtype == 0 else math.radians(degrees) - math.pi / 2
                    rows.append("\t".join(["x" if dtype else "y", repr(angle), repr(origin.x), repr(origin.y),
                                           repr(feature.x), repr(feature.y), repr(value)]))
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
