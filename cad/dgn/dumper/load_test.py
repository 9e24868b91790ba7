#!/usr/bin/python3
"""`dgn-inspect load` as a user runs it, on generated V8 designs, against independent readers.

  load_test.py DGN_INSPECT GENERATOR_DIR

Element counts per (type, subtype) must equal the olefile walker's, the summary must equal
olefile's get_metadata() and `gsf props`, the header record's fields and its size limits must
hold, and damaged or hostile files (cut copies, zip bombs, counts of 2^32, a looping directory, a
V7 file, a missing file) must be refused or loaded partially with a clear message, quickly and
within the load's budget.

  load_test.py DGN_INSPECT GENERATOR_DIR [cuts K/N | rest]

"cuts K/N" loads the cut copies of every Nth design from the Kth (of the whole sorted list),
"rest" the other tests, each in a process of its own so that the parts run side by side; without
either, everything runs.
"""

import concurrent.futures

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import measured

INSPECT = None
GEN = None
FIXTURES = None
SANITIZED = False
DEADLINE = 120
# Generous bounds: the machine may be busy. The figures (2 s, budget + 64 MiB) are
# printed for the record.
SECONDS = 10
BUDGET_MIB = 128
# This run's share of the designs whose cut copies are loaded, and the loads run side by side
# (the test's ctest PROCESSORS).
PART = (0, 1)
WORKERS = 3


def run_measured(args):
    """(returncode, stdout, stderr, seconds, peak resident KiB) of one run."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(args, stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        seconds = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read().decode(), err.read().decode(), seconds, usage.ru_maxrss


def sanitized():
    """A sanitizer build's shadow memory and quarantine make its peak no measure of the load's."""
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def load(path, *more):
    return run_measured([INSPECT, "load", path] + list(more))


def walker(*args):
    return subprocess.run(["/usr/bin/python3", os.path.join(GEN, "walker.py")] + list(args), capture_output=True,
                          timeout=DEADLINE, check=True).stdout.decode()


def fixture(name):
    return os.path.join(FIXTURES, name)


def walker_counts(path):
    counts = {}
    for line in walker("counts", path).splitlines():
        place, t, s, n = re.match(r"(\S+) type=(\d+) subtype=(\d+) count=(\d+)", line).groups()
        counts.setdefault(place, {})[(int(t), int(s))] = int(n)
    return counts


def field(stdout, key):
    m = re.search(r"(?m)^summary %s=(.*)$" % key, stdout)
    return m.group(1) if m else None


class Counts(unittest.TestCase):
    def test_counts_equal_the_walker(self):
        # Lines, cells, complex chains and shapes nesting each other, proxies and complex proxies,
        # a table, a view group holding its view; and a chunk whose counts claim 2^32 - 1.
        for name in ("load.dgn", "load_h824.dgn", "load_counts.dgn"):
            with self.subTest(name):
                rc, out, err, _, _ = load(fixture(name))
                # The claimed counts are damage, read with repairs and told.
                damaged = name == "load_counts.dgn"
                self.assertEqual(rc, 4 if damaged else 0, err)
                if damaged:
                    self.assertIn("record repaired (a complex header claims more components than follow it)", err)
                    self.assertIn("record repaired (the chunk's record count is not the records it holds)", err)
                self.assertEqual(measured.load_counts(out), walker_counts(fixture(name)))

    def test_models_and_lists(self):
        rc, out, err, _, _ = load(fixture("load.dgn"))
        self.assertEqual(rc, 0, err)
        # The model keeps each element in the list of the block it was read from: the graphic
        # block's templates and proxies among the graphic elements, so that a save puts them back.
        self.assertIn('model number=0 storage=#000000 name="Design" graphic=14 control=5\n', out)
        self.assertNotIn("partial", out)


class Summary(unittest.TestCase):
    def test_summary_equals_olefile_and_gsf(self):
        import olefile
        path = fixture("load.dgn")
        rc, out, err, _, _ = load(path)
        self.assertEqual(rc, 0, err)
        meta = olefile.OleFileIO(path).get_metadata()
        self.assertEqual(field(out, "title"), '"%s"' % meta.title.decode("cp1252"))
        # olefile keeps the terminating NUL of a UTF-16 string.
        author = meta.author.decode("utf-8") if isinstance(meta.author, bytes) else meta.author.rstrip("\0")
        self.assertEqual(field(out, "author"), '"%s"' % author)
        utc = "%Y-%m-%dT%H:%M:%SZ"
        self.assertEqual(field(out, "created"), meta.create_time.strftime(utc))
        self.assertEqual(field(out, "last-saved"), meta.last_saved_time.strftime(utc))
        # olefile hands the clipboard data whole: the -1 and format words, then the picture.
        thumb = meta.thumbnail
        self.assertEqual(struct.unpack_from("<iI", thumb), (-1, 8))
        picture = thumb[8:]
        total = 0
        for b in picture:
            total = (total * 31 + b) & 0xFFFFFFFF
        self.assertEqual(field(out, "thumbnail"), "%d bytes sum=%d" % (len(picture), total))
        props = subprocess.run(["gsf", "props", path, "dc:title", "dc:creator", "dc:date", "meta:creation-date"],
                               capture_output=True, env=dict(os.environ, TZ="UTC"), timeout=DEADLINE)
        self.assertEqual(props.returncode, 0, props.stderr)
        listed = dict(re.findall(r'(?m)^([\w:-]+): \t= "?(.*?)"?$', props.stdout.decode("unicode_escape")
                                 .encode("latin-1").decode("utf-8")))
        self.assertEqual(field(out, "title"), '"%s"' % listed["dc:title"])
        self.assertEqual(field(out, "author"), '"%s"' % listed["dc:creator"])
        self.assertEqual(field(out, "created"), listed["meta:creation-date"])
        self.assertEqual(field(out, "last-saved"), listed["dc:date"])
        names = subprocess.run(["gsf", "listprops", path], capture_output=True, timeout=DEADLINE).stdout.decode()
        self.assertIn("gsf:thumbnail", names.split())

    def test_a_metafile_thumbnail_gives_none(self):
        rc, out, err, _, _ = load(fixture("load_thumb3.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertEqual(field(out, "thumbnail"), "none")


class Header(unittest.TestCase):
    def test_header_sizes_and_fields(self):
        # (file, exit code, what the output holds)
        cases = [
            ("load_h823.dgn", 3, "error=5\n"),
            ("load_h824.dgn", 0, "header handle-seed="),
            ("load_h1595.dgn", 0, "header handle-seed="),
            ("load.dgn", 0, "header handle-seed="),
            ("load_no_s.dgn", 3, "error=5\n"),
        ]
        for name, code, text in cases:
            with self.subTest(name):
                rc, out, err, _, _ = load(fixture(name))
                self.assertEqual(rc, code, err)
                self.assertIn(text, out)
                if code:
                    self.assertIn(name, err)
        rc, out, _, _, _ = load(fixture("load.dgn"))
        # The file's seed is 5000; the model table, which the file gives no handle, takes the
        # next one, then the design's distant light (with its components), image background
        # and white material the ten after it.
        self.assertIn("header handle-seed=5011 last-model=0 default-model=0 next-text-node=7 "
                      "save-time=1700000000000\n", out)


class Hostile(unittest.TestCase):
    def check_bounded(self, name, rc, out, err, seconds, peak_kib):
        print("%s: rc=%d %.2f s peak %d MiB" % (name, rc, seconds, peak_kib >> 10), file=sys.stderr)
        self.assertLess(seconds, SECONDS)
        if not SANITIZED:
            self.assertLess(peak_kib, (BUDGET_MIB + 64) << 10)
        self.assertIn(rc, (0, 2, 3, 4), err)
        if rc == 4:
            self.assertIn("\npartial ", "\n" + out)
        elif rc in (2, 3):
            self.assertRegex(out, r"^error=\d+\n$")
            self.assertIn(name, err)

    def test_cut_copies(self):
        # Every generated design, each cut at ten points.
        sources = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".dgn") and not n.startswith("cut_"))
        self.assertGreater(len(sources), 20)
        cuts = []
        for source in sources[PART[0]::PART[1]]:
            data = open(fixture(source), "rb").read()
            for i in range(1, 11):
                cut = len(data) * i // 11
                name = "cut_%d_%s" % (cut, source)
                path = os.path.join(FIXTURES, name)
                with open(path, "wb") as f:
                    f.write(data[:cut])
                cuts.append((name, path))

        def one(cut):
            return load(cut[1], "--budget", str(BUDGET_MIB))

        # The loads run side by side; their results are checked here, in order.
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for (name, _), result in zip(cuts, pool.map(one, cuts)):
                with self.subTest(name):
                    self.check_bounded(name, *result)

    def test_zip_bombs_leave_streams_out(self):
        rc, out, err, seconds, peak = load(fixture("load_bombs.dgn"), "--budget", str(BUDGET_MIB))
        self.check_bounded("load_bombs.dgn", rc, out, err, seconds, peak)
        self.assertEqual(rc, 4, err)
        left = re.findall(r"(?m)^  left out (.*)$", out)
        self.assertGreater(len(left), 90)
        # Each one is named in a warning.
        for stream in left:
            self.assertIn("the stream %s was left out" % stream, err)
        # The small streams that describe the design are read first.
        self.assertIn('summary title="Load test"', out)

    def test_refused_files(self):
        junk = os.path.join(FIXTURES, "no_design.dgn")
        with open(junk, "wb") as f:
            # Neither a compound file nor a V7 design: no design settings element first.
            f.write(b"x" * 600)
        loop = os.path.join(FIXTURES, "directory_loop.dgn")
        shutil.copy(fixture("directory_cycle.cfb"), loop)
        # (file, exit code, error code, the text the message names)
        cases = [
            (junk, 3, 5, "not a V7 design"),
            (os.path.join(FIXTURES, "missing.dgn"), 2, 57, "missing.dgn"),
            (loop, 3, 5, "directory_loop.dgn"),
        ]
        for path, code, error, named in cases:
            with self.subTest(os.path.basename(path)):
                rc, out, err, seconds, peak = load(path, "--budget", str(BUDGET_MIB))
                self.assertEqual((rc, out), (code, "error=%d\n" % error), err)
                self.assertIn(named, err)
                self.assertLess(seconds, SECONDS)


class Usage(unittest.TestCase):
    def test_a_new_user_reads_a_design(self):
        rc, out, err, _, _ = load(fixture("load.dgn"))
        self.assertEqual(rc, 0, err)
        self.assertRegex(out, r"(?m)^model number=0 storage=#000000 name=\"Design\"")
        self.assertRegex(out, r"(?m)^  elements type=3 subtype=1 count=\d+$")
        self.assertRegex(out, r"(?m)^summary title=\"Load test\"$")
        # A copy whose graphic elements' stream is cut short: partial, with the stream left out,
        # the rest of the design loaded.
        rc, out, err, _, _ = load(fixture("load_cut_chunk.dgn"))
        self.assertEqual(rc, 4, err)
        self.assertRegex(out, r"(?m)^partial records-dropped=0\n  left out Dgn-Md/#000000/Dgn\^G/\$1$")
        self.assertIn("the stream Dgn-Md/#000000/Dgn^G/$1 was left out", err)
        self.assertIn("graphic=0 control=5", out)
        self.assertRegex(out, r"(?m)^summary title=\"Load test\"$")

    def test_records_and_drawing_of_the_design_are_silent(self):
        # Its cells carry whole bodies: neither a listing nor a drawing has anything to warn of.
        log = os.path.join(FIXTURES, "load.gilog")
        for args in (["records", fixture("load.dgn")], ["draw", "--log", log, fixture("load.dgn")]):
            with self.subTest(args[0]):
                rc, out, err, _, _ = run_measured([INSPECT] + args)
                self.assertEqual(rc, 0, err)
                self.assertNotIn("cell body shorter than its fields", err)
                self.assertEqual(err, "")
        with open(log) as f:
            self.assertIn("OdDgCellHeader3d", f.read())


def main():
    global INSPECT, GEN, FIXTURES, SANITIZED, PART
    shard = sys.argv[3:]
    if len(sys.argv) < 3 or shard not in ([], ["rest"]) and (len(shard) != 2 or shard[0] != "cuts"):
        sys.exit(__doc__)
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    SANITIZED = sanitized()
    tests = []
    if shard and shard[0] == "cuts":
        PART = tuple(int(v) for v in shard[1].split("/"))
        tests = ["Hostile.test_cut_copies"]
    elif shard:
        tests = ["Counts", "Summary", "Header", "Hostile.test_zip_bombs_leave_streams_out",
                 "Hostile.test_refused_files", "Usage"]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    # Its own copy of every design: the cut and looped copies are written beside them and the cut
    # ones are made of every design in the folder.
    with v8_designs.Designs(GEN, copy=True, timeout=DEADLINE) as folder:
        FIXTURES = folder
        result = unittest.main(argv=[sys.argv[0], "-v"] + tests, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
