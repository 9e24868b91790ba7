#!/usr/bin/python3
"""dgn-inspect v7 rewrite as a user runs it, judged by GDAL.

  rewrite_test.py DGN_INSPECT MAKE_V7 TESTDATA_DGN_DIR

Every V7 design of the set (GDAL's seeds, smalltest.dgn, designs ogr2ogr -f DGN writes here from
a CSV of points, lines, polygons, a long line string and texts, in 2D and 3D, and the designs of
make_v7.py) is rewritten: `ogrinfo -al` of the rewrite reports what it reports for the original
(the text after the line naming the file), the rewrite is a multiple of 512 bytes and its
elements up to the end-of-design word are the original's bytes. A design rewritten onto itself
reads as before; a damaged design is written with status 4; DgnStore components are written back
as read; a folder that is missing or
cannot be written fails leaving no file; usage and an unreadable input give their own statuses.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
MAKE_V7 = None
TESTDATA = None
TMP = None
DEADLINE = 120


def run(*args):
    r = subprocess.run([INSPECT] + list(args), capture_output=True, timeout=DEADLINE)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def ogrinfo(path):
    r = subprocess.run(["ogrinfo", "-al", path], capture_output=True, timeout=DEADLINE, check=True)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    # Everything after the line that names the file (its path differs).
    for i, line in enumerate(lines):
        if path in line:
            return "\n".join(lines[i + 1:])
    raise AssertionError("ogrinfo did not name " + path)


def elements(data):
    """The bytes up to and with the end-of-design word (all of them when there is none)."""
    at = 0
    while at + 2 <= len(data):
        if data[at:at + 2] == b"\xff\xff":
            return data[:at + 2]
        if at + 4 > len(data):
            break
        at += 4 + 2 * int.from_bytes(data[at + 2:at + 4], "little")
    return data


CSV = """WKT,id
"POINT (10 20)",1
"LINESTRING (0 0,100 50,200 0)",2
"POLYGON ((0 0,50 0,50 50,0 50,0 0))",3
"POLYGON ((0 0,100 0,100 100,0 100,0 0),(20 20,30 20,30 30,20 20))",4
"MULTILINESTRING ((0 0,1 1),(2 2,3 3))",5
"LINESTRING (%s)",6
""" % ",".join("%d %d" % (i, (i * 7) % 13) for i in range(300))

CSV3D = CSV.replace("POINT (10 20)", "POINT Z (10 20 5)").replace(
    "LINESTRING (0 0,100 50,200 0)", "LINESTRING Z (0 0 1,100 50 2,200 0 3)")


def ogr_designs():
    """Designs ogr2ogr writes from the CSVs: texts through the SQLite dialect's OGR_STYLE."""
    out = []
    for name, text, options in (
            ("ogr2d.dgn", CSV, ["-dsco", "SEED=/usr/share/gdal/seed_2d.dgn"]),
            ("ogr3d.dgn", CSV3D, ["-dsco", "3D=YES", "-dsco", "SEED=/usr/share/gdal/seed_3d.dgn",
                                  "-dsco", "MASTER_UNIT_NAME=km", "-dsco", "UOR_PER_SUB_UNIT=1000",
                                  "-dsco", "ORIGIN=-100,-200,-5"])):
        csv = os.path.join(TMP, name + ".csv")
        with open(csv, "w") as f:
            f.write(text)
        path = os.path.join(TMP, "src", name)
        subprocess.run(["ogr2ogr", "-f", "DGN"] + options + [path, csv], check=True, capture_output=True,
                       timeout=DEADLINE)
        out.append(path)
        labels = os.path.join(TMP, "src", "text_" + name)
        table = os.path.splitext(os.path.basename(csv))[0]
        sql = ("SELECT geometry, 'LABEL(f:\"Arial\",s:12g,t:\"' || id || ' label\",a:30,c:#ff0000)' AS OGR_STYLE "
               "FROM \"%s\" WHERE id IN ('1', '2')" % table)
        subprocess.run(["ogr2ogr", "-f", "DGN"] + options + ["-dialect", "SQLite", "-sql", sql, labels, csv],
                       check=True, capture_output=True, timeout=DEADLINE)
        out.append(labels)
    return out


GENERATORS = ("make_v7.py", "v7_bodies_gen.py", "v7_bsplines_gen.py", "v7_dims_gen.py", "v7_mixed_gen.py",
              "v7_mlines_gen.py", "v7_refs_gen.py", "v7_shcells_gen.py", "v7_solids_gen.py", "v7_tags_gen.py",
              "v7_views_gen.py")


def dgnlib(path, with_deleted=False):
    """Every element GDAL's dgnlib reads, without where it lies (offsets, ids, a cell's size)."""
    tool = os.path.join(TESTDATA, "..", "..", "tools", "gdal_dgnlib.py")
    r = subprocess.run(["/usr/bin/python3", tool, "dump", path], capture_output=True, timeout=DEADLINE, check=True)
    out = []
    for e in json.loads(r.stdout)["elements"]:
        if e["deleted"] and not with_deleted:
            continue
        out.append({k: v for k, v in e.items() if k not in ("offset", "id", "dump", "totlength")})
    return out


def ogr_features(path):
    """The features of `ogrinfo -al -q`, without their numbers (a deleted element takes one)."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], capture_output=True, timeout=DEADLINE, check=True)
    text = r.stdout.decode("utf-8", "replace").replace(path, "")
    return re.sub(r"OGRFeature\(elements\):\d+", "OGRFeature(elements)", text)


def generated():
    gen = os.path.join(TMP, "gen")
    subprocess.run(["/usr/bin/python3", MAKE_V7, gen], check=True, timeout=DEADLINE)
    return gen


class Rewrite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(os.path.join(TMP, "src"), exist_ok=True)
        cls.gen = generated()
        sound = ["graphics2d.dgn", "graphics3d.dgn", "lines2d.dgn", "fractions.dgn", "points2d.dgn",
                 "points3d.dgn", "texts.dgn", "options.dgn"]
        cls.designs = (["/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn",
                        os.path.join(TESTDATA, "smalltest.dgn")] + ogr_designs() +
                       [os.path.join(cls.gen, n) for n in sound])

    def test_gdal_reads_the_rewrite_as_the_original(self):
        texts = 0
        for source in self.designs:
            with self.subTest(design=os.path.basename(source)):
                out = os.path.join(TMP, "out_" + os.path.basename(source))
                rc, stdout, stderr = run("v7", "rewrite", source, out)
                self.assertRegex(stdout, r"^rewrite \S+ records=\d+ bytes=\d+\n$")
                # A seed without an end-of-design word is written after that repair: status 4.
                if rc == 4:
                    self.assertRegex(stderr, r"^dgn-inspect: warning: V7 design repaired: no end-of-design word")
                else:
                    self.assertEqual((rc, stderr), (0, ""))
                self.assertEqual(run("v7", "records", out)[0], 0)
                with open(source, "rb") as f:
                    original = f.read()
                with open(out, "rb") as f:
                    rewritten = f.read()
                self.assertEqual(len(rewritten) % 512, 0)
                # A design without an end-of-design word gets one.
                expected = elements(original)
                if not expected.endswith(b"\xff\xff"):
                    expected += b"\xff\xff"
                self.assertEqual(elements(rewritten), expected)
                before = ogrinfo(source)
                self.assertIn("Feature Count", before)
                self.assertEqual(ogrinfo(out), before)
                if os.path.basename(source).startswith("text_"):
                    texts += before.count("LABEL(")
        self.assertEqual(texts, 2, "the text designs of ogr2ogr hold one text each")

    def test_every_generator_design_round_trips(self):
        """Every design of every V7 generator and the fault designs: a sound read, or one that kept
        a refused element as read, is rewritten as its own bytes, and GDAL's dgnlib and ogrinfo
        read the rewrite as the original (deleted elements, which are no records, left out)."""
        gen_dir = os.path.dirname(MAKE_V7)
        faults = os.path.join(TESTDATA, "..", "faults")
        sources = [os.path.join(faults, n) for n in sorted(os.listdir(faults)) if n.startswith("dgn-v7-")]
        for gen in GENERATORS:
            folder = os.path.join(TMP, "all", gen[:-3])
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["/usr/bin/python3", os.path.join(gen_dir, gen), folder], check=True, timeout=DEADLINE,
                           capture_output=True)
            sources += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".dgn")]
        checked = 0
        for source in sources:
            name = os.path.basename(os.path.dirname(source)) + "_" + os.path.basename(source)
            with self.subTest(design=name):
                out = os.path.join(TMP, "all_" + name)
                rc, _, stderr = run("v7", "rewrite", source, out)
                repairs = [l for l in stderr.splitlines() if "V7 design repaired" in l]
                kept = all("kept as read" in l for l in repairs)
                if rc == 4 and not kept:
                    continue  # written as repaired: what the repair changed is the tool tests' own
                self.assertIn(rc, (0, 4), stderr)
                checked += 1
                with open(source, "rb") as f:
                    original = elements(f.read())
                with open(out, "rb") as f:
                    rewritten = elements(f.read())
                if not original.endswith(b"\xff\xff"):
                    original += b"\xff\xff"
                deleted = dgnlib(source, with_deleted=True) != dgnlib(source)
                if not deleted:
                    self.assertEqual(rewritten, original)
                self.assertEqual(dgnlib(out), dgnlib(source))
                self.assertEqual(ogr_features(out), ogr_features(source))
        self.assertGreater(checked, 40)

    def test_onto_itself_and_damaged_designs(self):
        copy = os.path.join(TMP, "self.dgn")
        shutil.copy(os.path.join(self.gen, "graphics2d.dgn"), copy)
        before = ogrinfo(copy)
        rc, _, stderr = run("v7", "rewrite", copy, copy)
        self.assertEqual(rc, 0, stderr)
        self.assertEqual(ogrinfo(copy), before)
        # A design the read repaired is written as repaired: status 4, the repair said.
        rc, stdout, stderr = run("v7", "rewrite", os.path.join(self.gen, "chain65535.dgn"),
                                 os.path.join(TMP, "repaired.dgn"))
        self.assertEqual(rc, 4, stderr)
        self.assertIn("warning: V7 design repaired", stderr)
        self.assertTrue(os.path.exists(os.path.join(TMP, "repaired.dgn")))
        rc, _, _ = run("v7", "records", os.path.join(TMP, "repaired.dgn"))
        self.assertEqual(rc, 0)

    def test_failures_leave_no_file(self):
        target = os.path.join(TMP, "kept.dgn")
        with open(target, "wb") as f:
            f.write(b"old")
        source = os.path.join(self.gen, "lines2d.dgn")
        missing = os.path.join(TMP, "no such folder", "out.dgn")
        rc, stdout, stderr = run("v7", "rewrite", source, missing)
        self.assertEqual(rc, 5)
        self.assertIn("out.dgn", stderr)
        self.assertFalse(os.path.exists(os.path.dirname(missing)))
        locked = os.path.join(TMP, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o500)
        try:
            # (A user who may write anywhere writes there too.)
            if not os.access(locked, os.W_OK):
                rc, _, _ = run("v7", "rewrite", source, os.path.join(locked, "out.dgn"))
                self.assertEqual(rc, 5)
                self.assertEqual(os.listdir(locked), [])
        finally:
            os.chmod(locked, 0o700)
        self.assertEqual(run("v7", "rewrite", source)[0], 1)
        rc, _, stderr = run("v7", "rewrite", os.path.join(TMP, "absent.dgn"), os.path.join(TMP, "x.dgn"))
        self.assertEqual(rc, 2)
        self.assertIn("not found", stderr)
        self.assertFalse(os.path.exists(os.path.join(TMP, "x.dgn")))
        rc, stdout, _ = run("--help")
        self.assertIn("v7 rewrite IN OUT", stdout)


if __name__ == "__main__":
    INSPECT, MAKE_V7, TESTDATA = sys.argv[1:4]
    TMP = tempfile.mkdtemp(prefix="dgn_v7_rewrite_")
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(TMP, ignore_errors=True)
