#!/usr/bin/python3
"""dgn-inspect against independent readers on generated V8 containers.

  container_test.py DGN_INSPECT GENERATOR_DIR

Listings must equal `gsf list` (order aside) and the olefile walker's (order included), every
stream must equal `gsf cat`, corrupt files (looping chains included) must fail with their code and
never hang, a load must stay within the container budget under a 1 GiB address-space limit, and the
loaded block tree must equal the walker's.
"""

import os
import re
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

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


def write_looped(source, stream, link, target):
    """A copy of source whose stream's chain links its first sector to itself ("self") or its third
    to its first ("backward"), in the FAT or the mini FAT."""
    from make_v8 import Cfb
    with open(source, "rb") as f:
        c = Cfb(f.read())
    _, pos = c.find_entry(stream)
    start = struct.unpack_from("<I", c.data, pos + 116)[0]
    size = struct.unpack_from("<I", c.data, pos + 120)[0]
    if size >= 4096:
        get, put = c.fat, c.set_fat
    else:
        first_mini, mini_count = struct.unpack_from("<II", c.data, 60)
        mini_sectors = [first_mini]
        while len(mini_sectors) < mini_count:
            mini_sectors.append(c.fat(mini_sectors[-1]))
        per = c.ss // 4

        def mini_pos(index):
            return c.offset(mini_sectors[index // per]) + 4 * (index % per)

        def get(index):
            return struct.unpack_from("<I", c.data, mini_pos(index))[0]

        def put(index, value):
            struct.pack_into("<I", c.data, mini_pos(index), value)
    if link == "self":
        put(start, start)
    else:
        put(get(get(start)), start)
    with open(target, "wb") as f:
        f.write(bytes(c.data))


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

    # Links that bring a stream's chain back to a sector it holds: the stream's own first sector
    # (self) or an earlier one (backward), in the FAT or the mini FAT, with 512- and 4096-byte
    # sectors. Each must end with the broken-chain code and give no stream bytes. s9000 in v4.cfb
    # has three sectors: its backward link is the one after the last sector its size needs.
    LOOPS = [
        ("sizes.cfb", "s70000", "self"),
        ("sizes.cfb", "s70000", "backward"),
        ("sizes.cfb", "s4095", "self"),
        ("sizes.cfb", "s4095", "backward"),
        ("v4.cfb", "s9000", "self"),
        ("v4.cfb", "s9000", "backward"),
        ("v4.cfb", "s4095", "self"),
        ("v4.cfb", "s4095", "backward"),
    ]

    def test_looping_chains_are_broken(self):
        for name, stream, link in self.LOOPS:
            with self.subTest(file=name, stream=stream, link=link):
                looped = os.path.join(FIXTURES, "loop-%s-%s-%s" % (link, stream, name))
                write_looped(fixture(name), stream, link, looped)
                theirs = gsf("cat", looped, stream)
                self.assertTrue(theirs.returncode != 0 or b"file is invalid" in theirs.stderr,
                                "gsf takes the looped chain for sound")
                r = inspect("cfb", "cat", looped, stream)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertRegex(r.stderr.decode(), r"compound file error 8\n")

    def test_invalid_link_loads_as_empty_stream(self):
        r = inspect("cfb", "list", fixture("invalid_child.cfb"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"(?m)^f .* 0 s4096$")


def write_bombs(target, count, inflated=63 * 1024 * 1024):
    """A container of count element chunks, each a zlib stream of `inflated` zero bytes: a few
    tens of kilobytes that inflate just below the per-chunk cap."""
    from make_v8 import pack_folder, write
    body = zlib.compress(b"\0" * inflated, 9)
    with tempfile.TemporaryDirectory() as folder:
        for n in range(1, count + 1):
            write(os.path.join(folder, "Dgn^G", "$%d" % n), struct.pack("<IIII", 1, 2, n, 1) + body)
        pack_folder(folder, target)


def limited_to_one_gib():
    # A sanitizer's shadow memory needs far more address space than the limit leaves.
    with open(INSPECT, "rb") as f:
        if b"__asan_init" in f.read():
            return None
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


class Budget(unittest.TestCase):
    def test_bombs_past_the_budget_are_left_out(self):
        bombs = os.path.join(FIXTURES, "bombs24.dgn")
        write_bombs(bombs, 24)
        self.assertLess(os.path.getsize(bombs), 4 << 20)
        # The child's own peak (wait4), not the largest of every child so far: the fixture
        # generator is one of them.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            child = subprocess.Popen([INSPECT, "tree", bombs], stdout=out, stderr=err,
                                     preexec_fn=limited_to_one_gib())
            deadline = threading.Timer(DEADLINE, child.kill)
            deadline.start()
            _, status, usage = os.wait4(child.pid, 0)
            deadline.cancel()
            child.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            r = subprocess.CompletedProcess(child.args, child.returncode, out.read(), err.read())
        self.assertEqual(r.returncode, 0, r.stderr)
        # The chunks read before the budget ran out are in the tree, the rest are not.
        loaded = len(re.findall(rb"OdDgElementChunk size=%d result=0" % (16 + (63 << 20)), r.stdout))
        self.assertGreater(loaded, 0)
        self.assertLess(loaded, 24)
        # The budget stops the load, not the address-space limit: the peak stays near the budget
        # (the child's own peak).
        if limited_to_one_gib() is not None:
            self.assertLess(usage.ru_maxrss, 400 << 10)

    def test_a_large_legal_container_loads(self):
        pair = os.path.join(FIXTURES, "bombs2.dgn")
        write_bombs(pair, 2)
        r = subprocess.run([INSPECT, "tree", pair], capture_output=True, timeout=DEADLINE,
                           preexec_fn=limited_to_one_gib())
        self.assertEqual(r.returncode, 0, r.stderr)
        for n in (1, 2):
            self.assertRegex(r.stdout.decode(), r"(?m)^    \$%d OdDgElementChunk size=%d result=0 " % (n, 16 + (63 << 20)))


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
    sys.path.insert(0, GEN)  # the generator's layout reader edits the corrupt copies made here
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    # Copies of the containers the cases read, in a folder of their own: the looped copies and the
    # bombs are written beside them.
    names = set(GOOD + TREES + ["invalid_child.cfb"])
    names.update(name for name, _, _ in Corrupt.CASES + Corrupt.LOOPS)
    with v8_designs.Designs(GEN, copy=sorted(names), timeout=DEADLINE) as folder:
        FIXTURES = folder
        unittest.main(argv=[sys.argv[0], "-v"])
