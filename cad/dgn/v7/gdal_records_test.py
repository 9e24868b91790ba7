#!/usr/bin/python3
"""`dgn-inspect v7 records` against GDAL's own dgnlib, element by element.

  gdal_records_test.py DGN_INSPECT GDAL_DGNLIB GEN_DIR TESTDATA_DIR

GDAL_DGNLIB is the oracle tool whose `dump FILE` prints every element dgnlib reads as JSON (it
loads libgdal through ctypes; without it the test is skipped with a message). The designs: GDAL's
seeds, the V7 designs of TESTDATA_DIR (dgn/ and faults/) and the designs every V7 generator of
GEN_DIR writes. Every element GDAL reads is matched in file order with our records (components
after their header): type, level, the complex bit, graphic group, properties, colour, weight,
style, range, fill colour, association id, the linkages (kind, entity, MSLink, size) and the
element's size must agree. Where we read otherwise on purpose, the difference is in AGREED, and
nowhere else.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = GDAL = GEN = TESTDATA = None
TMP = None
DEADLINE = 120

GENERATORS = ("make_v7.py", "v7_bodies_gen.py", "v7_bsplines_gen.py", "v7_dims_gen.py", "v7_mixed_gen.py",
              "v7_mlines_gen.py", "v7_refs_gen.py", "v7_shcells_gen.py", "v7_solids_gen.py", "v7_tags_gen.py",
              "v7_views_gen.py")

# The differences we keep on purpose, the one place they are named.
AGREED = {
    "deleted": "a deleted element is not a record of ours",
    "bspline parts": "B-spline poles, boundaries, knots and weights (21, 25, 26, 28) fold into their header (24, 27)",
    "named levels": "a named-level element (66/6) after the first of a list joins the first one's record",
    "kept whole": "type 5 and 9 elements are kept as their bytes: no display header to compare",
    "too deep": "a cell nested more than 64 deep is dropped, its elements that are no cells join the cell above",
    "body ids": "a dimension's and a multiline's association id and a multiline's fill live in their body",
    "gdal stops": "GDAL stops at an element it refuses (a 2D cone, a cut tag set): ours reads on",
}
BSPLINE_PARTS = {21, 25, 26, 28}
BSPLINE_HEADERS = {24, 27}
BODY_IDS = {33, 36}


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


def gdal_dump(path):
    r = run("/usr/bin/python3", GDAL, "dump", path)
    if r.returncode != 0:
        return None
    dump = json.loads(r.stdout.decode("utf-8", "replace"))
    dump["stopped"] = b"ERROR" in r.stderr  # AGREED["gdal stops"]
    return dump


FIELD = re.compile(r"(\w+)=((?:\([^)]*\)-\([^)]*\))|(?:[^ ]+))")
TOO_DEEP = re.compile(r"the element at byte (\d+) nests complex elements too deep")


def our_records(path):
    """Our records of `v7 records`, flattened in file order, and the offsets of elements we
    dropped for their nesting."""
    r = run(INSPECT, "v7", "records", path)
    if r.returncode not in (0, 4):
        return None, []
    out = []
    for line in r.stdout.decode("utf-8", "replace").splitlines()[1:]:
        fields = {"depth": (len(line) - len(line.lstrip(" "))) // 2, "unknown": " unknown" in line}
        for key, value in FIELD.findall(line):
            fields[key] = value
        out.append(fields)
    return out, [int(m) for m in TOO_DEEP.findall(r.stderr.decode("utf-8", "replace"))]


def linkages(text):
    """(kind, entity, mslink, size) of each linkage printed; a user linkage has no entity or MSLink."""
    out = []
    for m in re.finditer(r"db\(entity=(\d+),mslink=(\d+)\)|user\(id=(\d+),words=(\d+)[^)]*\)", text or ""):
        if m.group(1) is not None:
            out.append((0, int(m.group(1)), int(m.group(2)), 8))
        else:
            out.append((int(m.group(3)), None, None, 2 * int(m.group(4))))
    return out


def gdal_linkages(e):
    return [(l["type"], l["entity"], l["mslink"], l["size"]) if l["type"] == 0 else (l["type"], None, None, l["size"])
            for l in e["links"]]


def to_uor(tcb, value, axis):
    scale = 1.0 / (tcb["uor_per_subunit"] * tcb["subunits_per_master"])
    return (value + tcb["origin"][axis]) / scale


def expected(dump, too_deep):
    """GDAL's elements with the agreed differences applied."""
    kept = []
    in_bspline = False
    named_seen = False
    dropped_until = -1
    for e in dump["elements"]:
        if e["type"] in (2, 34) and (e["offset"] < dropped_until or e["offset"] in too_deep):
            dropped_until = max(dropped_until, e["offset"] + 38 + 2 * e.get("totlength", 0))
            continue  # AGREED["too deep"]
        if e["deleted"]:
            continue  # AGREED["deleted"]
        t = e["type"]
        if t in BSPLINE_PARTS and in_bspline:
            continue  # AGREED["bspline parts"]
        in_bspline = t in BSPLINE_HEADERS
        if t == 66 and e["level"] == 6:
            if named_seen:
                continue  # AGREED["named levels"]
            named_seen = True
        kept.append(e)
    return kept


def compare(path):
    """The differences between GDAL's reading of `path` and ours, as text lines (empty: none)."""
    dump = gdal_dump(path)
    if dump is None or not dump.get("opened"):
        return []  # GDAL does not take the file: nothing to hold ours against
    ours, too_deep = our_records(path)
    if ours is None:
        return ["ours refuses a design GDAL reads"]
    theirs = expected(dump, too_deep)
    tcb = dump.get("tcb")
    diffs = []
    for i, e in enumerate(theirs):
        where = "element %d at byte %d (type %d level %d)" % (i, e["offset"], e["type"], e["level"])
        if i >= len(ours):
            diffs.append(where + ": missing from ours")
            break
        o = ours[i]
        got = (int(o.get("type", -1)), int(o.get("level", -1)))
        if got != (e["type"], e["level"]):
            diffs.append(where + ": ours is type %d level %d" % got)
            break  # out of step: what follows would only repeat it
        if o["depth"] > 0 and not e["complex"]:
            diffs.append(where + ": a component of ours, GDAL reads no complex bit")
        if e["type"] in (5, 9) and "gg" not in o:
            continue  # AGREED["kept whole"]
        if o["unknown"] or "gg" not in o:
            if "bytes" in o and int(o["bytes"]) != e["size"] - 4:
                diffs.append(where + ": %s bytes, GDAL %d" % (o["bytes"], e["size"] - 4))
            continue
        for key, gdal_key in (("gg", "gg"), ("props", "props"), ("colour", "color"), ("weight", "weight"),
                              ("style", "style")):
            if int(o[key]) != e[gdal_key]:
                diffs.append(where + ": %s %s, GDAL %s" % (key, o[key], e[gdal_key]))
        if "extents" in e and tcb and "range" in o:
            values = [float(v) for v in re.findall(r"-?\d+", o["range"])]
            for k in range(6):
                if dump["dimension"] == 2 and k % 3 == 2:
                    continue
                want = to_uor(tcb, e["extents"][k], k % 3)
                if abs(values[k] - want) > 1.5:
                    diffs.append(where + ": range %s, GDAL %.1f at %d" % (o["range"], want, k))
                    break
        body_ids = e["type"] in BODY_IDS and "assoc" not in e  # AGREED["body ids"]
        if e.get("fill", -1) != int(o.get("fill", -1)) and not (body_ids and "fill" not in e):
            diffs.append(where + ": fill %s, GDAL %s" % (o.get("fill"), e.get("fill")))
        if e.get("assoc") != (int(o["assoc"]) if "assoc" in o else None) and not body_ids:
            diffs.append(where + ": association %s, GDAL %s" % (o.get("assoc"), e.get("assoc")))
        if linkages(o.get("linkages")) != gdal_linkages(e):
            diffs.append(where + ": linkages %s, GDAL %s" % (linkages(o.get("linkages")), gdal_linkages(e)))
        if "body" in o and e["type"] not in BSPLINE_HEADERS and int(o["body"]) != e["size"] - 36:
            diffs.append(where + ": body %s bytes, GDAL %d" % (o["body"], e["size"] - 36))
    if len(ours) > len(theirs) and not diffs and not dump["stopped"]:
        diffs.append("ours has %d records more than GDAL reads" % (len(ours) - len(theirs)))
    return diffs


def designs():
    out = [p for p in ("/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn") if os.path.exists(p)]
    for folder, pick in ((os.path.join(TESTDATA, "dgn"), lambda n: n in ("smalltest.dgn", "knot_oob.dgn")),
                         (os.path.join(TESTDATA, "faults"), lambda n: n.startswith("dgn-v7-"))):
        out += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".dgn") and pick(n)]
    for gen in GENERATORS:
        folder = os.path.join(TMP, gen[:-3])
        os.makedirs(folder, exist_ok=True)
        r = run("/usr/bin/python3", os.path.join(GEN, gen), folder)
        if r.returncode != 0:
            raise AssertionError(gen + " failed: " + r.stderr.decode("utf-8", "replace"))
        out += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".dgn")]
    return out


class GdalRecords(unittest.TestCase):
    maxDiff = None

    def test_every_design_reads_as_gdal_reads_it(self):
        failures = {}
        paths = designs()
        # The fault designs and every generator's are all there: a missing one would pass unseen.
        self.assertGreaterEqual(len(paths), 66, paths)
        for path in paths:
            diffs = compare(path)
            if diffs:
                failures[os.path.relpath(path, TMP) if path.startswith(TMP) else path] = diffs[:6]
        self.assertEqual({}, failures)


def main():
    global INSPECT, GDAL, GEN, TESTDATA, TMP
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    INSPECT, GDAL, GEN, TESTDATA = sys.argv[1:5]
    del sys.argv[1:5]
    probe = run("/usr/bin/python3", "-c",
                "import sys; sys.path.insert(0, %r); import gdal_dgnlib; gdal_dgnlib.lib()" % os.path.dirname(GDAL)) \
        if os.path.exists(GDAL) else None
    if probe is None or probe.returncode != 0:
        print("SKIP: GDAL's dgnlib is not available (libgdal, from gdal-bin, and %s)" % GDAL)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        result = unittest.main(exit=False).result
        return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
