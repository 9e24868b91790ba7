#!/usr/bin/python3
"""dgn-inspect views on generated designs, as a user runs it.

  views_test.py DGN_INSPECT GENERATOR_DIR

The view group, its views with their masks and the saved view must come out as the generator
wrote them (its VIEWS table), in the model's master units as its elements are; a view record cut short and a mask whose bit count its record
cannot hold are refused without taking the others with them.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None


def inspect(path):
    return subprocess.run([INSPECT, "views", path], capture_output=True, timeout=60)


def triple(v):
    return "(%s)" % ",".join("%g" % x for x in v)


# The load brings each model's elements and views to its master units: the generator's model has
# 10000 storage units to the metre.
UNIT = 1e-4


def camera_clip(v):
    """The front and back clipping distances of a camera view's record: the origin seen from the
    camera, the window's centre off the axis by the secant of the focal length."""
    m = v["rotation"]
    d = [o - c for o, c in zip(v["origin"], v["camera"])]
    vx, vy, vz = (sum(m[3 * r + k] * d[k] for k in range(3)) for r in range(3))
    cx, cy = vx + v["delta"][0] / 2, vy + v["delta"][1] / 2
    s = math.sqrt((math.hypot(cx, cy) / v["focal"]) ** 2 + 1)
    back = -vz if -vz > 0 else -(vz / s)
    front = -vz - v["delta"][2] if v["delta"][2] > 0 else v["delta"][2] / s
    return front, back


def view_line(indent, name, v):
    line = ('%sview number=%d name="%s" model=%d visible=%d rect=%d,%d,%d,%d flags=0x%08X flags2=0x%08X'
            % ((indent, v["number"], name, v["model"], (v["flags"] >> 7) & 1) + tuple(v["rect"])
               + (v["flags"], v["flags2"])))
    scaled = lambda p: [x * UNIT for x in p]
    if v["flags"] & 0x400000:
        return line + " camera=%s focal=%g lens=%g clip=%g,%g" % (
            (triple(scaled(v["camera"])), v["focal"] * UNIT, v["lens"]) + tuple(c * UNIT for c in camera_clip(v)))
    return line + " box=%s+%s" % (triple(scaled(v["origin"])), triple(scaled(v["delta"])))


def expected_lines(make_v8):
    lines = ['view group name="%s" model=0 views=%d' % (make_v8.VIEW_GROUP_NAME, len(make_v8.VIEWS))]
    for fields, hidden in make_v8.VIEWS:
        v = make_v8.view_values(**fields)
        lines.append(view_line("  ", "", v))
        lines.append("    mask view=%d bits=64 hidden=%s" % (v["number"], ",".join(str(n) for n in sorted(hidden))))
    name, fields = make_v8.NAMED_VIEW
    lines.append(view_line("saved ", name, make_v8.view_values(**fields)))
    return lines


class Views(unittest.TestCase):
    def test_views_as_the_generator_wrote_them(self):
        import make_v8
        r = inspect(os.path.join(FIXTURES, "views.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout.decode().splitlines(), expected_lines(make_v8))

    def test_damaged_views_and_masks_are_refused_alone(self):
        import make_v8
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "cut")
            make_v8.load_folder(root)
            records = make_v8.view_records(0x500)
            # View 2 is cut after 100 of its 268 bytes; view 4's mask claims 2^32 - 1 bits.
            records[5] = make_v8.element_record(98, 0x6000, 0, 0x505, count=1, body=make_v8.view_body()[:100])
            mask = bytearray(make_v8.level_mask_body([True] * 64, view_number=4))
            mask[16:20] = struct.pack("<I", 0xFFFFFFFF)
            records[10] = make_v8.element_record(99, 0x4400, 0, 0x50A, body=bytes(mask))
            make_v8.write(f"{root}/Dgn^Nm/$1", make_v8.records_chunk(
                1, [make_v8.design_file_header_record()] + make_v8.nonmodel_records()[:1] + records))
            path = os.path.join(tmp, "cut.dgn")
            make_v8.pack_folder(root, path)
            r = inspect(path)
            self.assertIn(r.returncode, (0, 4), r.stderr.decode())
            out = r.stdout.decode().splitlines()
            numbers = [line.split("number=")[1].split()[0] for line in out if line.startswith("  view ")]
            self.assertNotIn("2", numbers)
            self.assertIn("3", numbers)
            self.assertFalse(any(line.startswith("    mask view=4 ") for line in out), out)
            self.assertTrue(any(line.startswith("    mask view=5 ") for line in out), out)


if __name__ == "__main__":
    INSPECT, gen = sys.argv[1], sys.argv[2]
    sys.path.insert(0, gen)
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_views(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
