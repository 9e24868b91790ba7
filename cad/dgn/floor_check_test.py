#!/usr/bin/python3
"""floor_check.py run as the build runs it, on a tiny tree of three floors and a subfolder floor.

Each case adds one file or one include to the same clean tree (or one floor to the list) and
expects the check to pass (the stamp written) or to fail with a message that names the file, the
line and both floors.
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor_check.py")
FLOORS = ["low", "mid", "mid/sub", "top"]
# Every include of the clean tree goes down or stays on its floor; "b.h" is mid/b.cpp's sibling.
TREE = {
    "low/a.h": "#pragma once\n",
    "mid/b.h": '#pragma once\n#include "low/a.h"\n',
    "mid/b.cpp": '#include "b.h"\n#include <vector>\n#include "cadkit/outside.h"\n',
    "mid/sub/c.h": '#pragma once\n#include "mid/b.h"\n#include "../b.h"\n',
    "top/d.h": '#pragma once\n#include "mid/sub/c.h"\n',
    "top/d.cpp": '#include "d.h"\n',
    # Not a C++ source, so not checked itself; but the folder is not a floor.
    "other/table.inc": "1, 2, 3,\n",
    "low/testdata/gen.h": '#include "top/d.h"\n',
}

CASES = [
    # (what, file, text appended to it, pieces of the expected message (None: the check passes)
    # [, the floors when not FLOORS])
    ("the clean tree", None, None, None),
    ("one include up", "mid/b.cpp", '#include "top/d.h"\n',
     ["mid/b.cpp:4:", "floor mid", "top/d.h", "floor top"]),
    ("up by a relative path", "low/a.h", '#include "../top/d.h"\n',
     ["low/a.h:2:", "floor low", "top/d.h", "floor top"]),
    ("up into a subfolder floor", "mid/b.h", '#include "sub/c.h"\n',
     ["mid/b.h:3:", "floor mid ", "mid/sub/c.h", "floor mid/sub"]),
    ("up in angle brackets", "low/a.h", "#include <mid/b.h>\n",
     ["low/a.h:2:", "floor low", "mid/b.h", "floor mid"]),
    ("into a folder not listed", "top/d.cpp", '#include "other/table.inc"\n',
     ["top/d.cpp:2:", "other/table.inc", "not in the floor list"]),
    ("a source in a folder not listed", "other/y.cpp", "int y;\n",
     ["other/y.cpp", "in no folder of the floor list"]),
    ("a test reaches up", "low/a_test.cpp", '#include "top/d.h"\n', None),
    ("a test helper reaches up", "low/a_testing.h", '#include "top/d.h"\n', None),
    ("a test's support reaches up", "low/a_test_support.h", '#include "top/d.h"\n', None),
    ("the test host reaches up", "low/testing/host.h", '#include "top/d.h"\n', None),
    ("a floor that is no folder", None, None, ["floor gone is listed"], FLOORS + ["gone"]),
]


class FloorCheckTest(unittest.TestCase):
    def test_cases(self):
        for what, name, text, expected, *floors in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                root = os.path.join(tmp, "dgn")
                files = dict(TREE)
                if name:
                    files[name] = files.get(name, "") + text
                for rel, body in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                    with open(os.path.join(root, rel), "w") as f:
                        f.write(body)
                stamp = os.path.join(tmp, "floors.stamp")
                listed = floors[0] if floors else FLOORS
                args = [sys.executable, CHECK, "--root", root, "--stamp", stamp] + listed
                r = subprocess.run(args, capture_output=True, text=True, timeout=60)
                if expected is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(os.path.exists(stamp))
                    continue
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertFalse(os.path.exists(stamp))
                errors = r.stderr.strip().split("\n")
                self.assertEqual(len(errors), 1, r.stderr)
                for piece in expected:
                    self.assertIn(piece, errors[0])


if __name__ == "__main__":
    unittest.main()
