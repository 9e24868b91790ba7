#!/usr/bin/python3
"""dgn-inspect models on generated design files, as a user runs it.

  models_test.py DGN_INSPECT GENERATOR_DIR README

Each model the index lists must come out with the number, storage name, name, description, type,
3D flag, units and sheet values that the olefile walker decodes from the same file, and the
storages under "Dgn-Md" must be the ones olefile lists; a damaged index or model header is named;
the README's example must show what the command prints.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import olefile

INSPECT = None
GEN = None
README = None
FIXTURES = None


def inspect(path):
    return subprocess.run([INSPECT, "models", path], capture_output=True, timeout=120)


class Models(unittest.TestCase):
    def test_models_match_the_walker(self):
        path = os.path.join(FIXTURES, "models.dgn")
        r = inspect(path)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        walker = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "models", path],
                                capture_output=True, check=True, timeout=120)
        self.assertEqual(r.stdout.decode().splitlines(), walker.stdout.decode().splitlines())

    def test_storages_are_the_listed_ones(self):
        path = os.path.join(FIXTURES, "models.dgn")
        ole = olefile.OleFileIO(path)
        listed = sorted(e[1] for e in ole.listdir(streams=True, storages=True) if len(e) == 3 and e[0] == "Dgn-Md"
                        and e[2] == "Dgn~Mh")
        shown = sorted(l.split(" storage=")[1].split()[0] for l in inspect(path).stdout.decode().splitlines()
                       if l.startswith("model "))
        self.assertEqual(shown, listed)

    def test_a_new_user_reads_the_units(self):
        out = inspect(os.path.join(FIXTURES, "models.dgn")).stdout.decode()
        self.assertIn('name="Design" description="Main design model" type=design 3d=1', out)
        self.assertIn("units: master=m 1/1 sub=mm 1000/1", out)
        self.assertIn('name="Sheet A4" description="Plot sheet" type=sheet 3d=0', out)
        self.assertIn('sheet: paper="ISO A4" width=0.297 height=0.21 scale=2', out)

    def test_damage_is_named(self):
        r = inspect(os.path.join(FIXTURES, "damaged_models.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        # The index still describes models whose headers are missing or cut short.
        self.assertIn('model number=5 storage=#000005 name="No storage" description="" type=design 3d=1', lines)
        self.assertIn("model number=5 header: error=26", lines)
        self.assertIn("model number=6 header: error=46", lines)
        r = inspect(os.path.join(FIXTURES, "refused_index.dgn"))
        self.assertEqual(r.returncode, 4)
        self.assertIn("index: error=5", r.stdout.decode().splitlines())

    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(README, "models models.dgn")
        out = inspect(os.path.join(FIXTURES, "models.dgn")).stdout.decode()
        self.assertEqual([l for l in out.splitlines() if re.search(pattern, l)], expected)

    def test_usage(self):
        r = subprocess.run([INSPECT, "models"], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"usage: dgn-inspect models FILE", r.stderr)


def make_fixtures(out, tmp):
    import make_v8
    make_v8.make_models(out, tmp)
    # An index naming a model without a storage and one whose header is cut short.
    root = os.path.join(tmp, "damaged")
    models = [(5, "No storage", "", 0, True, "m", "mm", "m", 10000.0, None),
              (6, "Short", "", 0, True, "m", "mm", "m", 10000.0, None)]
    make_v8.write(f"{root}/Dgn~H", make_v8.zip_chunk(bytes(range(20)), b"design file header" * 10))
    make_v8.write(f"{root}/Dgn^Ix/Dgn~Mix", make_v8.zip_chunk(b"", make_v8.model_index(models)))
    make_v8.write(f"{root}/Dgn-Md/#000006/Dgn~Mh", make_v8.zip_chunk(b"", make_v8.model_header(*models[1])[:4000]))
    make_v8.pack_folder(root, f"{out}/damaged_models.dgn")
    # An entry whose size is smaller than its name.
    index = bytearray(make_v8.model_index(models))
    struct.pack_into("<H", index, 16 + 16, 20)
    root = os.path.join(tmp, "refused")
    make_v8.write(f"{root}/Dgn~H", make_v8.zip_chunk(bytes(range(20)), b"design file header" * 10))
    make_v8.write(f"{root}/Dgn^Ix/Dgn~Mix", make_v8.zip_chunk(b"", bytes(index)))
    make_v8.pack_folder(root, f"{out}/refused_index.dgn")


if __name__ == "__main__":
    INSPECT = os.path.abspath(sys.argv[1])
    GEN = os.path.abspath(sys.argv[2])
    README = os.path.abspath(sys.argv[3])
    sys.path.insert(0, GEN)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        make_fixtures(FIXTURES, os.path.join(tmp, "work"))
        unittest.main(argv=sys.argv[:1])
