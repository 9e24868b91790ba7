#!/usr/bin/python3
"""dgn-inspect rewrite as a new user runs it.

  rewrite_test.py DGN_INSPECT GENERATOR_DIR TESTDATA_DGN_DIR

Every generated V8 design (and GDAL's V8 sample) that loads whole, or with repairs, is rewritten: the new file is a
compound file gsf lists with the design's streams, `dgn-inspect load` reads it with the element
counts it read from the original (and the olefile walker counts the same records in it), and the
default model drawn to PNG from the original and from the rewrite are the same picture (ImageMagick's
compare counts 0 differing pixels). The summary information of the rewrite reads in olefile's
get_metadata() and in gsf as the original's does. Streams and storages another application put in the
root or in a model's storage, and X-attribute sets no element holds, come back as they were read, as do
the bytes a set's window holds after its records; such an entry named as one the save writes there but
for case is left out with a warning. Reals stored as NaNs (in elements, dimensions' option blocks
and a dimension style) and the linkages of the dimensions nothing changed come back in their stored
bytes, as olefile and zlib read the records. A design rewritten onto itself loads as before; a design read
only in part is not written; a path in a missing folder fails naming the step, leaving no file; usage
and a missing input give their own exit statuses.

  rewrite_test.py DGN_INSPECT GENERATOR_DIR TESTDATA_DGN_DIR [every K/N | rest]

"every K/N" rewrites every Nth design from the Kth (of the whole sorted list), "rest" runs the
other tests, each in a process of its own so that the parts run side by side; without either,
everything runs.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import measured

INSPECT = None
GEN = None
FIXTURES = None
TESTDATA = None
TMP = None
DEADLINE = 120
# This run's share of the designs: every PART[1]th from the PART[0]th.
PART = (0, 1)
SANITIZED = False
EVERY_DESIGN = "Rewrite.test_every_design_rewrites_with_its_counts_and_picture"


def run(*args):
    r = subprocess.run([INSPECT] + list(args), capture_output=True, timeout=DEADLINE)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def sanitized():
    with open(INSPECT, "rb") as f:
        return b"__asan_init" in f.read()


def walker_counts(path):
    r = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "counts", path],
                       capture_output=True, timeout=DEADLINE, check=True)
    out = {}
    for line in r.stdout.decode().splitlines():
        place, t, s, n = re.match(r"(\S+) type=(\d+) subtype=(\d+) count=(\d+)", line).groups()
        out.setdefault(place, {})[(int(t), int(s))] = int(n)
    return out


def is_compound(path):
    with open(path, "rb") as f:
        return f.read(8) == bytes.fromhex("D0CF11E0A1B11AE1")


def designs():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".dgn"))
    paths = [os.path.join(FIXTURES, n) for n in names] + [os.path.join(TESTDATA, "test_dgnv8.dgn")]
    return [p for p in paths if is_compound(p)][PART[0]::PART[1]]


def differing_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, timeout=DEADLINE)
    return float(r.stderr.decode().split()[0])


def inflated(data):
    """A zip chunk as the reader holds it: its 16 header bytes as stored, the rest inflated."""
    return data[:16] + (zlib.decompress(data[16:]) if len(data) > 16 else b"")


def xattribute_sets(data):
    """The sets of an X-attribute stream, each with its 24-byte header, as the stored count names them."""
    data = inflated(data)
    sets, at = [], 16
    for _ in range(struct.unpack_from("<I", data)[0]):
        end = at + 24 + struct.unpack_from("<I", data, at + 4)[0]
        sets.append(data[at:end])
        at = end + 4
    return sets


def record_handles(data):
    """The handles of an element stream's records, walked from offset 16 by their word counts."""
    data = inflated(data)
    handles, at = set(), 16
    while at + 28 <= len(data):
        handles.add(struct.unpack_from("<Q", data, at + 20)[0])
        at += 4 + 2 * struct.unpack_from("<I", data, at + 8)[0]
    return handles


def handles_by_block(path):
    """{(model storage, "Dgn^G" or "Dgn^C"): the handles of its records} of a V8 design."""
    import olefile
    ole = olefile.OleFileIO(path)
    out = {}
    for entry in ole.listdir():
        if len(entry) == 4 and entry[0] == "Dgn-Md" and entry[2] in ("Dgn^G", "Dgn^C") and entry[3].startswith("$"):
            out.setdefault((entry[1], entry[2]), set()).update(record_handles(ole.openstream(entry).read()))
    return {k: v for k, v in out.items() if v}


def pack(folder, target):
    subprocess.run(["gsf", "createole", target] + sorted(os.listdir(folder)), cwd=folder, check=True,
                   capture_output=True, timeout=DEADLINE)


def records_by_handle(path):
    """{handle: [records]} of a V8 design's element streams (graphic, control and non-model), as
    olefile and zlib read them."""
    import olefile
    with olefile.OleFileIO(path) as ole:
        out = {}
        for entry in ole.listdir():
            if entry[-1].startswith("$") and entry[-2] in ("Dgn^G", "Dgn^C", "Dgn^Nm"):
                data = inflated(ole.openstream(entry).read())
                at = 16
                while at + 28 <= len(data):
                    n = 4 + 2 * struct.unpack_from("<I", data, at + 8)[0]
                    out.setdefault(struct.unpack_from("<Q", data, at + 20)[0], []).append(data[at:at + n])
                    at += n
    return out


def nan_styles_design():
    """A design of one dimension style whose reals hold NaNs: a text size, a terminator value and
    the secondary ratios of its units."""
    import dimstyle_gen
    import make_v8
    block = bytearray(dimstyle_gen.style_block({"entry": 1}))
    for at in (80, 376, 488, 496, 568):
        struct.pack_into("<d", block, at, float("nan"))
    records = [make_v8.element_record(dimstyle_gen.TABLE, 0x2400, dimstyle_gen.KIND, 0x7100, count=1, body=b"\0" * 28),
               dimstyle_gen.style_record(0x7101, bytes(block), make_v8.string_linkage(1, "NaNs"))]
    root, target = os.path.join(TMP, "nan_styles"), os.path.join(TMP, "nan_styles.dgn")
    dimstyle_gen.folder(root, records)
    make_v8.pack_folder(root, target)
    return target


class Rewrite(unittest.TestCase):
    def test_every_design_rewrites_with_its_counts_and_picture(self):
        rewritten = 0
        for path in designs():
            name = os.path.basename(path)
            with self.subTest(name):
                loaded, before, _ = run("load", path)
                if loaded not in (0, 4) or "partial" in before:
                    continue  # refused or read in part: the rewrite of those is below
                out = os.path.join(TMP, name)
                rc, said, err = run("rewrite", path, out)
                # A design read with repairs is written as repaired, and said so.
                self.assertEqual(rc, loaded, err)
                records = sum(sum(c.values()) for c in measured.load_counts(before).values())
                self.assertRegex(said, r"^rewrite %s models=\d+ elements=\d+\n$" % re.escape(out))
                self.assertGreaterEqual(int(re.search(r"elements=(\d+)", said).group(1)), records)
                listed = subprocess.run(["gsf", "list", out], capture_output=True, timeout=DEADLINE)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                for stream in (b"Dgn~H", b"Dgn~S", b"Dgn~Mf", b"Dgn^Nm", b"Dgn-Md", b"Dgn~Mix"):
                    self.assertIn(stream, listed.stdout)
                rc, after, err = run("load", out)
                self.assertIn(rc, (0, loaded), err)
                self.assertNotIn("partial", after)
                self.assertEqual(measured.load_counts(after), measured.load_counts(before))
                if loaded:
                    continue  # the walker counts the damaged records the load repaired or dropped
                # The walker reads the rewrite as it reads the original, and each model's records
                # stay in the block they came from (graphic or control).
                self.assertEqual(walker_counts(out), walker_counts(path))
                self.assertEqual(handles_by_block(out), handles_by_block(path))
                # A sanitized drawing of a hostile design takes minutes; the robust test draws
                # each one under the sanitizer, and the release run compares their pictures.
                if SANITIZED and "hostile" in name:
                    rewritten += 1
                    continue
                png_a, png_b = os.path.join(TMP, "a.png"), os.path.join(TMP, "b.png")
                ra = run("draw", "--png", png_a, path)
                if ra[0] in (0, 4) and os.path.exists(png_a):
                    rb = run("draw", "--png", png_b, out)
                    self.assertEqual(rb[0], ra[0], rb[2])
                    self.assertEqual(differing_pixels(png_a, png_b), 0)
                    os.remove(png_a)
                    os.remove(png_b)
                rewritten += 1
        self.assertGreater(rewritten, 40 // PART[1])

    def test_nan_reals_keep_their_stored_bytes(self):
        # A NaN reads as 0; a save that did not change the value writes back the stored bytes,
        # read here with olefile and zlib: each record under its handle holds the same NaN at the
        # same offset (the hostile designs, the cell's header and components, dimensions' option blocks
        # and a dimension style's settings too).
        records = records_by_handle
        quiet_nans = (0x7FF8000000000000, 0xFFF8000000000000)
        names = ("arcs_hostile.dgn", "bsplines_hostile.dgn", "cells_hostile.dgn", "gradients_hostile.dgn",
                 "dims_dual_hostile.dgn", "dims_angular_hostile.dgn")
        # A dimension's secondary ratios (dims_dual_hostile) and reals of a dimension style.
        paths = [os.path.join(FIXTURES, n) for n in names] + [nan_styles_design()]
        for path in paths:
            name = os.path.basename(path)
            with self.subTest(name):
                out = os.path.join(TMP, "nan_" + name)
                rc, _, err = run("rewrite", path, out)
                self.assertIn(rc, (0, 4), err)
                before, after = records(path), records(out)
                nans = 0
                for handle, listed in before.items():
                    for k, r in enumerate(listed):
                        for i in range(36, len(r) - 7, 2):
                            if struct.unpack_from("<Q", r, i)[0] not in quiet_nans:
                                continue
                            nans += 1
                            written = after.get(handle, [])
                            self.assertGreater(len(written), k, "h=%d" % handle)
                            self.assertEqual(written[k][i:i + 8], r[i:i + 8], "h=%d at %d" % (handle, i))
                self.assertGreater(nans, 0)

    def test_dimension_linkages_come_back_as_stored(self):
        # A dimension nothing changed writes its linkages (texts, info, overall values) in their
        # stored bytes, read here with olefile and zlib from the linkage words of each record.
        def linkages(record):
            return record[4 + 2 * struct.unpack_from("<I", record, 12)[0]:]

        names = sorted(n for n in os.listdir(FIXTURES) if n.startswith("dims") and n.endswith(".dgn")
                       and "hostile" not in n)
        dimensions = 0
        for name in names:
            with self.subTest(name):
                path, out = os.path.join(FIXTURES, name), os.path.join(TMP, "linkages_" + name)
                rc, _, err = run("rewrite", path, out)
                self.assertEqual(rc, 0, err)
                before, after = records_by_handle(path), records_by_handle(out)
                for handle, listed in before.items():
                    for k, r in enumerate(listed):
                        if struct.unpack_from("<h", r, 4)[0] != 33:
                            continue
                        dimensions += 1
                        written = after.get(handle, [])
                        self.assertGreater(len(written), k, "h=%d" % handle)
                        self.assertEqual(linkages(written[k]).hex(), linkages(r).hex(), "h=%d" % handle)
        self.assertGreater(dimensions, 100)

    def test_summary_reads_in_olefile_and_gsf(self):
        import olefile
        path = os.path.join(FIXTURES, "load.dgn")
        out = os.path.join(TMP, "summary.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        a, b = olefile.OleFileIO(path).get_metadata(), olefile.OleFileIO(out).get_metadata()
        for field in ("title", "subject", "author", "keywords", "comments", "last_saved_by", "create_time",
                      "last_saved_time", "thumbnail", "creating_application", "codepage", "company", "category"):
            self.assertEqual(getattr(b, field), getattr(a, field), field)
        self.assertIsNotNone(b.title)
        self.assertIsNotNone(b.thumbnail)
        props = ["dc:title", "dc:creator", "dc:date", "meta:creation-date"]
        env = dict(os.environ, TZ="UTC")
        pa = subprocess.run(["gsf", "props", path] + props, capture_output=True, env=env, timeout=DEADLINE)
        pb = subprocess.run(["gsf", "props", out] + props, capture_output=True, env=env, timeout=DEADLINE)
        self.assertEqual(pb.returncode, 0, pb.stderr)
        self.assertEqual(pb.stdout, pa.stdout)
        self.assertIn(b"dc:title", pb.stdout)

        # Another program's design: its document summary under its own name, the company as it was.
        path = os.path.join(TESTDATA, "test_dgnv8.dgn")
        out = os.path.join(TMP, "document_summary.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        self.assertIn(["\x05DocumentSummaryInformation"], rewritten.listdir())
        company = olefile.OleFileIO(path).get_metadata().company
        self.assertTrue(company)
        self.assertEqual(rewritten.get_metadata().company, company)

    def test_other_applications_entries_are_written_back(self):
        # A design another application added its own stream and storage to, packed by libgsf:
        # the rewrite holds them with the same bytes, as olefile reads them.
        import olefile
        source = os.path.join(FIXTURES, "load.dgn")
        foreign = {"Other~Data": bytes(range(256)) * 40, "Other^Store/inner": b"kept as it was\n",
                   "Other^Store/deeper/leaf": bytes(5000)}
        folder = os.path.join(TMP, "foreign-tree")
        ole = olefile.OleFileIO(source)
        entries = {"/".join(e): ole.openstream(e).read() for e in ole.listdir()}
        entries.update(foreign)
        for name, data in entries.items():
            full = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        path = os.path.join(TMP, "foreign.dgn")
        subprocess.run(["gsf", "createole", path] + sorted(os.listdir(folder)), cwd=folder, check=True,
                       capture_output=True, timeout=DEADLINE)
        out = os.path.join(TMP, "foreign-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        for name, data in foreign.items():
            self.assertEqual(rewritten.openstream(name.split("/")).read(), data, name)
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", source)[1]))

    def test_root_entries_named_as_written_ones_but_for_case(self):
        # Another application's root stream "dgn~mf" beside "Dgn~Mf", its storage "DGN^NM" beside
        # "Dgn^Nm" and a stream "DGN-MD" where the save writes the storage "Dgn-Md": none could
        # be created beside the save's own, so each is left out with a warning naming it, and the
        # other foreign entries are written back as they were.
        import olefile
        source = os.path.join(FIXTURES, "load.dgn")
        foreign = {"Other~Data": bytes(range(256)) * 9, "Other^Store/inner": b"kept as it was\n"}
        twins = {"dgn~mf": b"not the mf stream", "DGN^NM/$1": b"not the elements", "DGN-MD": b"not the models"}
        folder = os.path.join(TMP, "root-twins-tree")
        ole = olefile.OleFileIO(source)
        entries = {"/".join(e): ole.openstream(e).read() for e in ole.listdir()}
        entries.update(foreign)
        entries.update(twins)
        for name, data in entries.items():
            full = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if not os.path.isdir(full):
                with open(full, "wb") as f:
                    f.write(data)
        path = os.path.join(TMP, "root-twins.dgn")
        pack(folder, path)
        listed = olefile.OleFileIO(path).listdir(storages=True)
        for name in ("dgn~mf", "DGN^NM", "DGN-MD", "Dgn~Mf", "Dgn^Nm", "Dgn-Md"):
            self.assertIn([name], listed)
        out = os.path.join(TMP, "root-twins-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        for name in ("dgn~mf", "DGN^NM", "DGN-MD"):
            self.assertIn(f"the entry {name} has the name of another in its storage but for case", err)
        rewritten = olefile.OleFileIO(out)
        for name, data in foreign.items():
            self.assertEqual(rewritten.openstream(name.split("/")).read(), data, name)
        names = [e[0] for e in rewritten.listdir(storages=True) if len(e) == 1]
        for name in twins:
            self.assertNotIn(name.split("/")[0], names)
        self.assertEqual(rewritten.openstream("Dgn~Mf").read(), ole.openstream("Dgn~Mf").read())
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", source)[1]))

    def test_other_applications_entries_in_a_model_are_written_back(self):
        # Another application's stream and storage (with a nested stream) inside a model's storage
        # of a design libgsf packs: the rewrite holds them in that storage with the same bytes. An
        # entry named as one the save writes there but for case cannot stand beside it: it is
        # left out with a warning, and the rest is written.
        import olefile
        source = os.path.join(FIXTURES, "load.dgn")
        md = "Dgn-Md/#000000/"
        foreign = {md + "Other~Data": bytes(range(251)) * 41, md + "Other^Store/inner": b"kept as it was\n",
                   md + "Other^Store/deeper/leaf": bytes(range(256)) * 20}
        twin = md + "DGN~MH"
        folder = os.path.join(TMP, "model-foreign-tree")
        ole = olefile.OleFileIO(source)
        entries = {"/".join(e): ole.openstream(e).read() for e in ole.listdir()}
        entries.update(foreign)
        entries[twin] = b"not the model header"
        for name, data in entries.items():
            full = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        path = os.path.join(TMP, "model-foreign.dgn")
        pack(folder, path)
        self.assertIn(twin.split("/"), olefile.OleFileIO(path).listdir())
        out = os.path.join(TMP, "model-foreign-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        for name, data in foreign.items():
            self.assertEqual(rewritten.openstream(name.split("/")).read(), data, name)
        self.assertIn(twin + " has the name of another in its storage but for case", err)
        self.assertNotIn(twin.split("/"), rewritten.listdir())
        self.assertIn((md + "Dgn~Mh").split("/"), rewritten.listdir())
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", source)[1]))

    def test_sets_of_no_element_are_written_back(self):
        # The loadable design with X-attribute sets no element holds: a handle no element has
        # (graphic, control and non-model), a set in a chunk with no element chunk of its name
        # (naming a line's handle), and earlier sets of two graphic elements' handles,
        # which their later own sets override (the template's record and the line's stay in the
        # graphic block they were read from). Each comes back as it was, in a chunk none of whose
        # records carries its handle, so that the load gives it to no element there either.
        import make_v8
        import olefile
        root = os.path.join(TMP, "orphans-tree")
        make_v8.load_folder(root)
        md = "Dgn-Md/#000000"
        orphans = [(md + "/Dgn^GA", make_v8.xattr_set(0x9F0001, [(0x12345678, 1, bytes(range(256)) * 4, False),
                                                                  (0x12345678, 2, b"second", True)])),
                   (md + "/Dgn^GA", make_v8.xattr_set(0x804, [(0x4F000001, 1, b"overridden", False)])),
                   (md + "/Dgn^GA", make_v8.xattr_set(0x101, [(0x4F000002, 1, b"overridden too", False)])),
                   (md + "/Dgn^CA", make_v8.xattr_set(0x9F0002, [(0x12345678, 3, b"control", False)])),
                   ("Dgn^NmA", make_v8.xattr_set(0x9F0003, [(0x12345678, 4, b"non-model", False)])),
                   (md + "/Dgn^GA", make_v8.xattr_set(0x102, [(0x4F000004, 1, b"unpaired", False)]))]
        line_own = make_v8.xattr_set(0x101, [(0x4F000003, 1, b"the line's own", False)])
        make_v8.write(f"{root}/{md}/Dgn^GA/$1", make_v8.xattr_chunk([orphans[0][1], orphans[1][1], orphans[2][1]] +
                                                                    make_v8.PROMOTED_XATTRIBUTES + [line_own]))
        make_v8.write(f"{root}/{md}/Dgn^CA/$1", make_v8.xattr_chunk([orphans[3][1]]))
        make_v8.write(f"{root}/Dgn^NmA/$1", make_v8.xattr_chunk([orphans[4][1]]))
        make_v8.write(f"{root}/{md}/Dgn^GA/$7", make_v8.xattr_chunk([orphans[5][1]]))
        path = os.path.join(TMP, "orphans.dgn")
        pack(root, path)
        out = os.path.join(TMP, "orphans-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        for block, data in orphans:
            with self.subTest(block=block, handle=hex(struct.unpack_from("<Q", data, 16)[0])):
                holders = []
                for entry in rewritten.listdir():
                    if "/".join(entry[:-1]) != block:
                        continue
                    if data in xattribute_sets(rewritten.openstream(entry).read()):
                        elements = rewritten.openstream(entry[:-2] + [entry[-2][:-1], entry[-1]]).read()
                        holders.append(record_handles(elements))
                self.assertEqual(len(holders), 1)
                self.assertNotIn(struct.unpack_from("<Q", data, 16)[0], holders[0])
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", path)[1]))
        # The elements whose handles orphans name keep their own sets, as the records listing reads
        # each record's, never the orphans.
        rc, said, err = run("records", out)
        self.assertEqual(rc, 0, err)
        for own in (0x583B0001, 0x4F000003):
            self.assertIn(f"xattribute handler={own} id=1 ", said)
        for orphan in (0x4F000001, 0x4F000002, 0x4F000004):
            self.assertNotIn(f"handler={orphan} ", said)

    def test_bytes_after_a_sets_records_are_written_back(self):
        # Sets whose windows hold bytes after their last record: the template's (moved to the
        # control elements by the save), a line's own and one of no element. Each comes back in
        # the rewrite's inflated X-attribute streams with the same window, those bytes in it.
        import make_v8
        import olefile

        def with_after(data, after):
            return data[:4] + struct.pack("<I", len(data) - 24 + len(after)) + data[8:] + after

        root = os.path.join(TMP, "after-records-tree")
        make_v8.load_folder(root)
        md = "Dgn-Md/#000000"
        sets = [with_after(make_v8.PROMOTED_XATTRIBUTES[0], b"\x01another writer's\xff"),
                with_after(make_v8.xattr_set(0x101, [(0x4F000003, 1, b"the line's own", False)]), bytes(range(200))),
                with_after(make_v8.xattr_set(0x9F0001, [(0x12345678, 1, b"nobody's", True)]), b"\0\0tail")]
        make_v8.write(f"{root}/{md}/Dgn^GA/$1", make_v8.xattr_chunk(sets))
        path = os.path.join(TMP, "after-records.dgn")
        pack(root, path)
        out = os.path.join(TMP, "after-records-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        written = [s for e in rewritten.listdir() if len(e) > 1 and e[-2].endswith("A")
                   for s in xattribute_sets(rewritten.openstream(e).read())]
        for data in sets:
            with self.subTest(handle=hex(struct.unpack_from("<Q", data, 16)[0])):
                self.assertIn(data, written)
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", path)[1]))

    def test_xattribute_stream_that_does_not_inflate(self):
        # The sets of a damaged X-attribute stream never reach their elements: the load says the
        # stream was left out, and the rewrite refuses the design read in part, writing nothing.
        import make_v8
        root = os.path.join(TMP, "cut-sets-tree")
        make_v8.load_folder(root)
        make_v8.write(f"{root}/Dgn-Md/#000000/Dgn^GA/$1", make_v8.xattr_chunk(make_v8.PROMOTED_XATTRIBUTES)[:-6])
        path = os.path.join(TMP, "cut-sets.dgn")
        pack(root, path)
        rc, listing, err = run("load", path)
        self.assertEqual(rc, 4, err)
        self.assertIn("partial", listing)
        self.assertIn("the stream Dgn-Md/#000000/Dgn^GA/$1 was left out", err)
        out = os.path.join(TMP, "cut-sets-out.dgn")
        rc, said, err = run("rewrite", path, out)
        self.assertEqual((rc, said), (6, "partial\n"), err)
        self.assertFalse(os.path.exists(out))

    def test_sets_of_no_element_stay_within_what_a_load_inflates(self):
        # Two orphan sets of 40 MiB each, in chunks of their own: gathered into one chunk they
        # would pass the 64 MiB a load inflates, and a load of the rewrite would lose that
        # chunk's sets. Each X-attribute stream of the rewrite stays within it.
        import make_v8
        import olefile
        root = os.path.join(TMP, "big-orphans-tree")
        make_v8.load_folder(root)
        md = "Dgn-Md/#000000"
        big = [make_v8.xattr_set(0x9F0010 + i, [(0x12345678, 1, bytes([i]) * (40 << 20), False)]) for i in range(2)]
        make_v8.write(f"{root}/{md}/Dgn^GA/$1", make_v8.xattr_chunk([big[0]] + make_v8.PROMOTED_XATTRIBUTES))
        make_v8.write(f"{root}/{md}/Dgn^GA/$2", make_v8.xattr_chunk([big[1]]))
        path = os.path.join(TMP, "big-orphans.dgn")
        pack(root, path)
        out = os.path.join(TMP, "big-orphans-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        rewritten = olefile.OleFileIO(out)
        found = []
        for entry in rewritten.listdir():
            if "/".join(entry[:-1]) == md + "/Dgn^GA":
                data = rewritten.openstream(entry).read()
                self.assertLessEqual(len(inflated(data)), 64 << 20, entry)
                found += [s for s in xattribute_sets(data) if s in big]
        self.assertEqual(len(found), 2)
        self.assertEqual(measured.load_counts(run("load", out)[1]), measured.load_counts(run("load", path)[1]))

    def test_model_index_naming_a_model_twice(self):
        # A hostile index lists model 0 a second time: the load leaves that entry out and says so as
        # a repair, so the model's elements load once and the rewrite has its storage once.
        import make_v8
        import olefile
        root = os.path.join(TMP, "twice-tree")
        make_v8.load_folder(root)
        model = (0, "Design", "Loaded model", 0, True, "m", "mm", "m", 10000.0, None)
        again = (0, "Again", "the same number", 0, False, "m", "mm", "m", 10000.0, None)
        make_v8.write(f"{root}/Dgn^Ix/Dgn~Mix", make_v8.zip_chunk(b"", make_v8.model_index([model, again])))
        path = os.path.join(TMP, "twice.dgn")
        pack(root, path)
        rc, listing, err = run("load", path)
        self.assertEqual(rc, 4, err)
        self.assertIn("the model index names the model 0 again; the later entry is left out", err)
        self.assertIn("Dgn^Ix/Dgn~Mix", err)
        self.assertEqual(re.findall(r"^model number=(\d+) storage=(\S+) name=\"(\w+)\"", listing, re.M),
                         [("0", "#000000", "Design")])
        out = os.path.join(TMP, "twice-out.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 4, err)
        self.assertEqual(sorted({e[1] for e in olefile.OleFileIO(out).listdir() if e[0] == "Dgn-Md"}), ["#000000"])
        rc, after, err = run("load", out)
        self.assertEqual(rc, 0, err)
        self.assertEqual(measured.load_counts(after), measured.load_counts(listing))
        self.assertEqual(measured.load_counts(after), measured.load_counts(run("load", os.path.join(FIXTURES, "load.dgn"))[1]))

    def test_v7_design_keeps_its_lengths(self):
        # A V7 design loads with its model in master units: the save writes its lengths as UORs.
        path = os.path.join(TESTDATA, "smalltest.dgn")
        out = os.path.join(TMP, "smalltest.dgn")
        rc, _, err = run("rewrite", path, out)
        self.assertEqual(rc, 0, err)
        for command, pattern in (("texts", r"\b(?:width|height|origin|extents)=(\S+)"), ("views", r"box=(\S+)")):
            values = []
            for design in (path, out):
                rc, listed, err = run(command, design)
                self.assertEqual(rc, 0, err)
                values.append([float(v) for field in re.findall(pattern, listed)
                               for v in re.findall(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", field)])
            self.assertGreater(len(values[0]), 10, command)
            self.assertEqual(len(values[1]), len(values[0]), command)
            for a, b in zip(*values):
                self.assertLessEqual(abs(a - b), 1e-9 * max(abs(a), abs(b)), command)

    def test_v7_designs_list_as_their_rewrites(self):
        # A V7 design's view groups and views sit in their table alone, a V8 design's in the
        # non-model collection too: the listing counts what a save writes, so both read the same.
        for name in ("smalltest.dgn", "knot_oob.dgn"):
            path = os.path.join(TESTDATA, name)
            out = os.path.join(TMP, "listed-" + name)
            rc, _, err = run("rewrite", path, out)
            self.assertEqual(rc, 0, err)
            listings = []
            for design in (path, out):
                rc, listed, err = run("load", design)
                self.assertEqual(rc, 0, err)
                listings.append(measured.load_counts(listed))
            self.assertEqual(listings[1], listings[0], name)
            self.assertIn("type=98", run("load", path)[1], name)

    def test_in_place_partial_and_failures(self):
        # Onto itself: the save writes beside the file and renames it over, leaving nothing else
        # in the folder (a staged file's name starts with a dot).
        place = os.path.join(TMP, "in-place")
        os.mkdir(place)
        own = os.path.join(place, "own.dgn")
        shutil.copy(os.path.join(FIXTURES, "cells_draw.dgn"), own)
        rc, before, _ = run("load", own)
        self.assertEqual(rc, 0)
        rc, _, err = run("rewrite", own, own)
        self.assertEqual(rc, 0, err)
        rc, after, err = run("load", own)
        self.assertEqual(rc, 0, err)
        self.assertEqual(measured.load_counts(after), measured.load_counts(before))
        self.assertEqual(os.listdir(place), ["own.dgn"])

        # A design read only in part is not written: it would lose what the load left out.
        out = os.path.join(TMP, "partial.dgn")
        rc, said, err = run("rewrite", os.path.join(FIXTURES, "load_cut_chunk.dgn"), out)
        self.assertEqual((rc, said), (6, "partial\n"), err)
        self.assertIn("read only in part", err)
        self.assertFalse(os.path.exists(out))

        # A folder that is not there: the step in the message, no file, an existing file kept.
        missing = os.path.join(place, "no-such-folder", "out.dgn")
        rc, said, err = run("rewrite", own, missing)
        self.assertEqual(rc, 5, err)
        self.assertIn("creating the file", err)
        self.assertRegex(said, r"^error=\d+\n$")
        self.assertEqual(os.listdir(place), ["own.dgn"])
        # A folder where the file would go: it stays, and so does nothing staged beside it.
        folder = os.path.join(place, "a-folder.dgn")
        os.mkdir(folder)
        rc, _, err = run("rewrite", own, folder)
        self.assertEqual(rc, 5, err)
        self.assertEqual(sorted(os.listdir(place)), ["a-folder.dgn", "own.dgn"])
        self.assertEqual(os.listdir(folder), [])

        # Usage (an empty output path too, refused before the load) and a missing input.
        self.assertEqual(run("rewrite", own)[0], 1)
        self.assertEqual(run("rewrite", own, out, "more")[0], 1)
        self.assertEqual(run("rewrite", own, "")[0], 1)
        self.assertEqual(run("rewrite", os.path.join(TMP, "none.dgn"), out)[0], 2)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(sorted(os.listdir(place)), ["a-folder.dgn", "own.dgn"])

def main():
    global INSPECT, GEN, FIXTURES, TESTDATA, TMP, PART, SANITIZED, DEADLINE
    shard = sys.argv[4:]
    if len(sys.argv) < 4 or shard not in ([], ["rest"]) and (len(shard) != 2 or shard[0] != "every"):
        sys.exit(__doc__)
    INSPECT, GEN, TESTDATA = sys.argv[1:4]
    SANITIZED = sanitized()
    if SANITIZED:
        DEADLINE *= 5  # a sanitized tool at -O0 on a machine that runs the whole suite
    tests = []
    if shard and shard[0] == "every":
        PART = tuple(int(v) for v in shard[1].split("/"))
        tests = [EVERY_DESIGN]
    elif shard:
        tests = ["Rewrite." + n for n in unittest.TestLoader().getTestCaseNames(Rewrite)
                 if "Rewrite." + n != EVERY_DESIGN]
    sys.path.insert(0, GEN)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    with v8_designs.Designs(GEN, timeout=DEADLINE) as folder, tempfile.TemporaryDirectory() as tmp:
        FIXTURES, TMP = folder, tmp
        result = unittest.main(argv=[sys.argv[0], "-v"] + tests, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
