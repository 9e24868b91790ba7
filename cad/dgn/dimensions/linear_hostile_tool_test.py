#!/usr/bin/python3
"""The generated hostile linear dimensions (dims_linear_hostile.dgn) as a user meets them through
dgn-inspect: drawn to a log, every number finite, every dimension drawn or skipped with its handle
told, each drawing's size bounded by its points; drawn to SVG and PNG too.

usage: linear_hostile_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import os
import re
import sys
import tempfile
import unittest

import dim_tool_testing as tool

INSPECT = None
GEN = None
TMP = None


def run(*args):
    return tool.run(INSPECT, *args)


class LinearHostileTool(unittest.TestCase):
    design = None

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, GEN)
        import dims_gen  # noqa: E402
        cls.cases = dims_gen.linear_hostile_cases()
        tool.make_designs(GEN, TMP)
        cls.design = os.path.join(TMP, "dims_linear_hostile.dgn")
        cls.handles = ["%X" % (dims_gen.LINEAR_HOSTILE_HANDLE + i) for i in range(len(cls.cases))]

    def test_log_is_finite_and_tells_each_dimension(self):
        out = os.path.join(TMP, "hostile.gilog")
        r = run("draw", "--log", out, self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        err = r.stderr.decode()
        with open(out) as f:
            log = f.read()
        self.assertIsNone(re.search(r"(^|[^A-Za-z])-?(nan|inf)", log, re.I), log[:2000])
        self.assertIsNone(re.search(r"(^|[^A-Za-z])-?(nan|inf)", err, re.I), err)
        self.assertNotIn("error code=", log)
        drawn = tool.dimensions_of(log)
        # Every warning names one of the dimensions.
        warnings = [w for w in err.splitlines() + log.splitlines() if "dimension h=" in w]
        for w in warnings:
            self.assertTrue(any("h=%s " % h in w for h in self.handles), w)
        for (name, _, points, *_), h in zip(self.cases, self.handles):
            with self.subTest(name):
                self.assertIn(h, drawn, "never drawn")
                records, vertices = drawn[h]
                if records == 0:
                    # A dimension that drew nothing says why.
                    self.assertTrue(any("h=%s " % h in w and "not drawn" in w for w in warnings), warnings)
                # A few lines, terminators and texts a segment: a drawing that grows with the
                # square of the points breaks this long before it takes long.
                segments = len(points) - 1
                self.assertLessEqual(records, 16 * segments + 8)
                self.assertLessEqual(vertices, 64 * segments + 32)
        self.assertGreater(sum(1 for r, _ in drawn.values() if r > 0), 10)

    def test_pictures(self):
        for kind in ("svg", "png"):
            with self.subTest(kind):
                out = os.path.join(TMP, "hostile." + kind)
                r = run("draw", "--" + kind, out, self.design)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreater(os.path.getsize(out), 100)
                if kind == "svg":
                    with open(out) as f:
                        self.assertIsNone(re.search(r"(^|[^A-Za-z])-?(nan|inf)\b", f.read(), re.I))


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        unittest.main(argv=[sys.argv[0]], verbosity=2)
