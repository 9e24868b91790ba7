#!/usr/bin/python3
"""dgn-inspect against independent readers on generated V8 containers.

  container_test.py DGN_INSPECT GENERATOR_DIR

Listings must equal `gsf list` (order aside) and the olefile walker's (order included), every
stream must equal `gsf cat`, corrupt files must fail with their code and never hang, and the
loaded block tree must equal the walker's.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
FIXTURES = None
DEADLINE = 120


def run(args, env=None):
    return subprocess.run(args, capture_output=True, timeout=DEADLINE, env=env)


def inspect(*args):
    return run([INSPECT] + list(args))


def walker(*args):
    r = run(["/usr/bin/python3", os.path.join(GEN, "walker.py")] + list(args))
    return r.stdout


def gsf(*args):
    return run(["gsf"] + list(args), env=dict(os.environ, TZ="UTC"))


def fixture(name):
    return os.path.join(FIXTURES, name)


GOOD = ["sizes.cfb", "big_v3.cfb", "v4.cfb", "design.dgn"]
TREES = ["design.dgn", "v4.cfb", "sizes.cfb", "big_v3.cfb", "bad_header.dgn", "bad_model_header.dgn", "bad_model_index.dgn",
         "bad_xattr.dgn", "bad_xattr_count.dgn", "lost_element_chunk.dgn", "lost_xattr_chunk.dgn"]


class Listing(unittest.TestCase):
    def test_listing_equals_gsf_and_walker(self):
        for name in GOOD:
            with self.subTest(name):
                ours = inspect("cfb", "list", fixture(name))
                self.assertEqual(ours.returncode, 0, ours.stderr)
                self.assertEqual(ours.stdout, walker("list", fixture(name)))
                theirs = gsf("list", fixture(name))
                self.assertEqual(sorted(ours.stdout.splitlines()), sorted(theirs.stdout.splitlines()))

    def test_every_stream_equals_gsf_cat(self):
        for name in GOOD:
            listing = walker("list", fixture(name)).decode()
            streams = [line[35:] for line in listing.splitlines() if line.startswith("f ")]
            self.assertTrue(streams)
            for stream in streams:
                with self.subTest(file=name, stream=stream):
                    ours = inspect("cfb", "cat", fixture(name), stream)
                    self.assertEqual(ours.returncode, 0, ours.stderr)
                    self.assertEqual(ours.stdout, gsf("cat", fixture(name), stream).stdout)


class Corrupt(unittest.TestCase):
    CASES = [
        ("bad_signature.cfb", None, 3),
        ("bad_byte_order.cfb", None, 3),
        ("short.cfb", None, 4),
        ("bad_sector_shift.cfb", None, 8),
        ("bad_mini_shift.cfb", None, 8),
        ("bad_cutoff.cfb", None, 8),
        ("difat_cycle.cfb", None, 8),
        ("fat_cycle.cfb", None, 8),
        ("directory_cycle.cfb", None, 8),
        ("early_chain_end.cfb", "s70000", 8),
    ]

    def test_codes(self):
        for name, stream, code in self.CASES:
            with self.subTest(name):
                r = inspect("cfb", "list", fixture(name)) if stream is None else \
                    inspect("cfb", "cat", fixture(name), stream)
                self.assertEqual(r.returncode, 2)
                self.assertRegex(r.stderr.decode(), r"compound file error %d\n" % code)

    def test_invalid_link_loads_as_empty_stream(self):
        r = inspect("cfb", "list", fixture("invalid_child.cfb"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"(?m)^f .* 0 s4096$")


class Tree(unittest.TestCase):
    def test_tree_equals_walker(self):
        for name in TREES:
            with self.subTest(name):
                ours = inspect("tree", fixture(name))
                self.assertEqual(ours.stdout.decode(), walker("tree", fixture(name)).decode())

    def test_tree_content(self):
        tree = inspect("tree", fixture("design.dgn")).stdout.decode()
        expected = [
            r"\$2 OdDgElementChunk size=56 result=0 header=16 count=3 records=2",  # last record ends at the end
            r"\$3 OdDgElementChunk size=16 result=0 header=16 count=0 records=0",
            r"\$4 OdDgElementChunk size=\d+ result=9 header=16 count=1 records=0",  # inflates past the cap
            r"\$5 OdDgElementChunk size=\d+ result=9",  # compressed part cut short
            r"dgn\^g/ OdDgBaseBlock",
            r"#000000/ OdDgModelBlock",
            r"set handle=257 records=1 7:1:5f",
        ]
        for pattern in expected:
            self.assertRegex(tree, pattern)
        self.assertNotIn("$8", inspect("tree", fixture("lost_element_chunk.dgn")).stdout.decode())
        for name, code in [("bad_header.dgn", 5), ("bad_xattr.dgn", 83), ("bad_xattr_count.dgn", 83),
                           ("lost_xattr_chunk.dgn", 5)]:
            self.assertEqual(inspect("tree", fixture(name)).stdout.decode(), "error=%d\n" % code)
        self.assertNotIn("Dgn~Mh", inspect("tree", fixture("bad_model_header.dgn")).stdout.decode().split("#00000a")[0])
        self.assertNotIn("Dgn~Mix", inspect("tree", fixture("bad_model_index.dgn")).stdout.decode())


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "make_v8.py"), tmp], check=True, timeout=DEADLINE)
        unittest.main(argv=[sys.argv[0], "-v"])
