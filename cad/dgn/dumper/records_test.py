#!/usr/bin/python3
"""dgn-inspect records against the olefile walker on generated V8 designs.

  records_test.py DGN_INSPECT GENERATOR_DIR README

For every element record the header fields, 3D and complex flags, range, linkage ids and sizes and
X-attributes must be the walker's (our lines carry the class, the body size and the typed linkage
fields on top); with --rewrite every record must come back the same after normalising; the
README's example must show what the command prints.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
README = None
FIXTURES = None
DEADLINE = 120


def run(args):
    return subprocess.run(args, capture_output=True, timeout=DEADLINE)


def inspect(*args):
    return run([INSPECT, "records"] + list(args))


def walker(path):
    r = run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "records", path])
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return r.stdout.decode()


def comparable(output):
    """Our lines with what only the library knows taken off: classes, bodies, typed fields."""
    out = []
    for line in output.splitlines():
        if line.lstrip().startswith("rewrite "):
            continue
        line = re.sub(r" class=\S+( body=\d+)?", "", line)
        line = re.sub(r"^(    linkage id=\d+ size=\d+) .*$", r"\1", line)
        out.append(line)
    return "\n".join(out) + "\n"


def fixture(name):
    return os.path.join(FIXTURES, name)


class Records(unittest.TestCase):
    def test_agrees_with_the_walker(self):
        for name in ("records.dgn", "design.dgn", "v4.cfb", "linkages.dgn"):
            with self.subTest(name):
                ours = inspect(fixture(name))
                self.assertEqual(ours.returncode, 0, ours.stderr)
                self.assertEqual(comparable(ours.stdout.decode()), walker(fixture(name)))

    def test_every_record_rewrites_the_same(self):
        ours = inspect(fixture("records.dgn"), "--rewrite").stdout.decode()
        records = [line for line in ours.splitlines() if line.startswith("  record ")]
        rewrites = [line.strip() for line in ours.splitlines() if line.lstrip().startswith("rewrite ")]
        self.assertEqual(len(records), 16)
        self.assertEqual(rewrites, ["rewrite same"] * len(records))
        # A record the writer changes names the first byte that differs: bit 15 of the header
        # word of its thickness linkage, at 108 + 32 + 1.
        ours = inspect(fixture("rebuilt.dgn"), "--rewrite").stdout.decode()
        self.assertIn("    linkage id=22228 size=16 thickness=2\n    rewrite differs at 141\n", ours)

    def test_what_a_user_sees(self):
        ours = inspect(fixture("records.dgn")).stdout.decode()
        for pattern in [
            r"Dgn-Md/#000000/Dgn\^G/\$1 records=7",
            r"record 1 offset=156 size=196 type=3 level=65 3d=1 complex=0 range=-10,-20,-30,20,40,60 class=OdDgLine3d",
            r'linkage id=22226 size=24 string id=1 text="abc"',
            r"linkage id=22228 size=16 thickness=0.5",
            r"type=120 level=4660 .* class=OdDgProxyElement body=10",
            r"xattribute handler=1460207616 id=1 size=4 class=OdDgTrueColorXAttribute",
            r"type=12 level=64 3d=0 complex=1 .* class=OdDgComplexString",
            r"type=100 level=0 3d=0 complex=0 range=none class=OdDgReferenceAttachmentHeader",
            r"linkages=raw:36",
            r"Dgn\^Nm/\$1 records=6",
            r"type=97 .* class=OdDgViewGroup body=12",
            r"type=98 .* class=OdDgView body=40",
            r"type=34 .* 3d=1 complex=1 .* class=OdDgSharedCellDefinition body=6",
            r"type=39 .* class=OdDgTagDefinitionSet body=8",
        ]:
            self.assertRegex(ours, pattern)

    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(README, "records records.dgn")
        r = subprocess.run([INSPECT, "records", "records.dgn"], capture_output=True, text=True, timeout=DEADLINE,
                           cwd=FIXTURES)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([line for line in r.stdout.splitlines() if re.search(pattern, line)], expected)

    def test_exit_codes(self):
        self.assertEqual(run([INSPECT, "records"]).returncode, 1)
        self.assertEqual(inspect(fixture("records.dgn"), "--other").returncode, 1)
        with tempfile.NamedTemporaryFile() as f:
            f.write(b"no compound file")
            f.flush()
            r = inspect(f.name)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"compound file error", r.stderr)


if __name__ == "__main__":
    INSPECT, GEN, README = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "make_v8.py"), tmp], check=True, timeout=DEADLINE)
        unittest.main(argv=[sys.argv[0], "-v"])
