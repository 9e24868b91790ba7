#!/usr/bin/python3
"""dgn-inspect records on the generated mesh designs against numpy's decoding of the same records.

  mesh_records_test.py DGN_INSPECT GENERATOR_DIR

Every matrix header's fields and every data element's counts, flags and values that the tool
prints must be numpy's reading of the record bytes (taken out of the compound file with olefile
and zlib); every record of the six kinds, split data sets included, must be written back the same;
the hostile design must list without a crash. The six kinds draw to SVG, PNG and PDF (xmllint,
ImageMagick and pdfinfo read them) and every mesh but the point cloud explodes into shapes; with
DGN_LOOK_DIR set the pictures are kept there.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
import olefile

INSPECT = None
GEN = None
FIXTURES = None
DEADLINE = 120
GRAPHIC = "Dgn-Md/#000000/Dgn^G/$1"


def inspect(name, *more):
    r = subprocess.run([INSPECT, "records", os.path.join(FIXTURES, name)] + list(more), capture_output=True,
                       text=True, timeout=DEADLINE)
    return r


def numpy_records(name):
    """{offset: (type, fields)} of every record of the graphic chunk, decoded with numpy."""
    with olefile.OleFileIO(os.path.join(FIXTURES, name)) as ole:
        stored = ole.openstream(GRAPHIC).read()
    data = stored[:16] + zlib.decompress(stored[16:])
    count = int(np.frombuffer(data, "<u4", 1, 0)[0])
    out, offset = {}, 16
    for _ in range(count):
        words = int(np.frombuffer(data, "<u4", 1, offset + 8)[0])
        size = 4 + 2 * words
        rec = data[offset:offset + size]
        rtype = int(np.frombuffer(rec, "<u2", 1, 4)[0]) & 0x7F
        if rtype == 101:
            fields = np.frombuffer(rec, "<i4", 5, 36 + 4 + 72)
            out[offset] = (rtype, tuple(int(v) for v in fields))
        elif rtype in (102, 103):
            n, used, flags, _ = np.frombuffer(rec, "<u4", 4, 36 + 72)
            size_of = 4 if rtype == 102 else 8
            held = min(int(n), (len(rec) - 36 - 88) // size_of)
            values = np.frombuffer(rec, "<i4" if rtype == 102 else "<f8", held, 36 + 88)
            out[offset] = (rtype, (int(n), int(np.int32(used)), int(flags), values))
        elif rtype == 105:
            out[offset] = (rtype, int(np.frombuffer(rec, "<i4", 1, 36 + 72 + 4)[0]),
                           int(np.frombuffer(rec, "<u8", 1, 20)[0]))
        offset += size
    return out


def printed(output):
    """{offset: decoded line} of the records under the graphic chunk, and their rewrite verdicts."""
    lines, verdicts, current, in_graphic = {}, {}, None, False
    for line in output.splitlines():
        if not line.startswith(" "):
            in_graphic = line.startswith(GRAPHIC)
            continue
        if not in_graphic:
            continue
        m = re.match(r"\s*record \d+ offset=(\d+)", line)
        if m:
            current = int(m.group(1))
            continue
        s = line.strip()
        if s.startswith(("matrix ", "data ", "mesh ")):
            lines[current] = s
        elif s.startswith("rewrite "):
            verdicts[current] = s
    return lines, verdicts


def parse_values(text, is_double):
    if not text:
        return np.array([], dtype=np.float64 if is_double else np.int32)
    return np.array([float(v) if is_double else int(v) for v in text.split(",")],
                    dtype=np.float64 if is_double else np.int32)


class MeshRecords(unittest.TestCase):
    def check_design(self, name):
        r = inspect(name, "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines, verdicts = printed(r.stdout)
        oracle = numpy_records(name)
        self.assertTrue(oracle)
        for offset, (rtype, fields, *_) in oracle.items():
            line = lines.get(offset)
            self.assertIsNotNone(line, "record at %d shows no decoding" % offset)
            if rtype == 105:
                self.assertEqual(line, "mesh kind=%d" % fields)
            elif rtype == 101:
                self.assertEqual(line, "matrix per-entry=%d per-row=%d tag=%d marker=%d indexed-by=%d" % fields)
            else:
                n, used, flags, values = fields
                m = re.fullmatch(r"data count=(\d+) in-use=(-?\d+) flags=0x([0-9A-F]+) values=(.*)", line)
                self.assertIsNotNone(m, line[:200])
                self.assertEqual((int(m.group(1)), int(m.group(2)), int(m.group(3), 16)), (n, used, flags))
                ours = parse_values(m.group(4), rtype == 103)
                np.testing.assert_array_equal(ours, values, err_msg="record at %d" % offset)
        return oracle, verdicts

    def test_kinds_and_splits_decode_and_rewrite_the_same(self):
        for name in ("mesh_kinds.dgn", "mesh_splits.dgn"):
            with self.subTest(name):
                oracle, verdicts = self.check_design(name)
                self.assertEqual(set(verdicts.values()), {"rewrite same"})
                self.assertTrue(set(oracle) <= set(verdicts))

    def test_sets_split_at_component_capacities(self):
        oracle = numpy_records("mesh_splits.dgn")
        splits, current = [], None
        for offset in sorted(oracle):
            rtype, fields = oracle[offset][:2]
            if rtype == 101:
                current = []
                splits.append(current)
            elif rtype in (102, 103):
                current.append(fields[0])
        for expected in ([16257, 16257, 3], [16257], [32518, 7482], [16258, 16258, 2], [32518], [16257, 6]):
            self.assertIn(expected, splits)

    def test_hostile_design_lists(self):
        r = inspect("mesh_hostile.dgn", "--rewrite")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines, verdicts = printed(r.stdout)
        oracle = numpy_records("mesh_hostile.dgn")
        # The count of 2^32 - 1 is refused before anything is sized: a proxy keeps the record whole.
        claimed = [o for o, (t, f, *_) in oracle.items() if t == 103 and f[0] == 0xFFFFFFFF]
        self.assertEqual(len(claimed), 1)
        self.assertNotIn(claimed[0], lines)
        self.assertEqual(verdicts[claimed[0]], "rewrite same")
        for offset, (rtype, fields, *_) in oracle.items():
            if offset in claimed:
                continue
            if rtype == 103 and not any(np.isnan(fields[3])):
                self.assertEqual(verdicts.get(offset), "rewrite same", offset)
            if rtype == 103 and any(np.isnan(fields[3])):
                # The file reader takes no NaN: the value reads as 0 and is written so, a repair said.
                self.assertRegex(verdicts.get(offset, ""),
                                 r"^rewrite same after repairs: \d+ reals? written as 0 \(NaN, infinite or denormal as read\)$")


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


class AsAUserDrawsThem(unittest.TestCase):
    """The six kinds drawn to SVG, PNG and PDF and each mesh exploded, as a user runs the tool; with
    DGN_LOOK_DIR set the pictures are kept there."""

    def test_draw_and_explode(self):
        look = os.environ.get("DGN_LOOK_DIR")
        design = os.path.join(FIXTURES, "mesh_kinds.dgn")
        out = {fmt: os.path.join(FIXTURES, "meshes." + fmt) for fmt in ("svg", "png", "pdf")}
        for fmt, path in out.items():
            r = run(INSPECT, "draw", "--" + fmt, path, design)
            self.assertEqual(r.returncode, 0, r.stderr)
            # The point cloud keeps its points but draws none: said once.
            self.assertEqual(r.stderr, b"dgn-inspect: warning: not drawn: 1 point cloud\n")
        self.assertEqual(run("xmllint", "--noout", out["svg"]).returncode, 0)
        self.assertEqual(run("pdfinfo", out["pdf"]).returncode, 0)
        colours = int(run("identify", "-format", "%k", out["png"]).stdout)
        self.assertGreater(colours, 1)
        if look:
            os.makedirs(look, exist_ok=True)
            for path in out.values():
                subprocess.run(["cp", path, look], check=True)
        meshes = [(f[0], f[1]) for t, *f in numpy_records("mesh_kinds.dgn").values() if t == 105]
        self.assertEqual(sorted(k for k, _ in meshes), [1, 1, 2, 3, 4, 5, 6])
        for kind, handle in meshes:
            r = run(INSPECT, "explode", design, "0x%X" % handle)
            if kind == 2:
                # A point cloud has nothing to explode into.
                self.assertIn(b"153", r.stdout + r.stderr)
            else:
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"type=6", r.stdout, kind)


def main():
    global INSPECT, GEN, FIXTURES
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "mesh_gen.py"), tmp], check=True)
        unittest.main(argv=sys.argv[:1])


if __name__ == "__main__":
    main()
