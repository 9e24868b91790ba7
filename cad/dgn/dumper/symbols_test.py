#!/usr/bin/python3
"""dgn-inspect on the generated detailing symbol designs, as a user runs it.

  symbols_test.py DGN_INSPECT GENERATOR_DIR

`symbols` lists each symbol of detailing.dgn and detailing3d.dgn with the class the generator's
SYMBOLS give it, the texts of its text nodes in order and its links as a tree. Which cells are
symbols, and of which class, is read from the files here too, by walking their X-attribute chunks
with olefile: the first symbol record (handler 0x57000000, id 4) of a cell names its type in bits
0-2 of its option word (the default 1 when the record stops before it). `load` counts every element
as the walker does, and `records --rewrite` writes every record back the same. The hostile design
(a symbol record cut short, types 0, 5 and 7, links naming each other) lists within a time bound,
the cycle said once as a warning. `draw` shows each symbol's graphics and texts: in the log each
symbol is drawn as its class with its components, and the SVG, PNG and PDF are written (kept
under DGN_LOOK_DIR for a person to look at).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = GEN = FIXTURES = None
DEADLINE = 120


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


def fixture(name):
    return os.path.join(FIXTURES, name)


def listed_symbols(text):
    """{handle: {"class", "type", "texts": {n: text}, "links": [(depth, kind, name)]}}."""
    symbols, current = {}, None
    for line in text.splitlines():
        m = re.match(r"symbol h=([0-9A-F]+) class=(\S+) type=(\d+)", line)
        if m:
            current = {"class": m.group(2), "type": int(m.group(3)), "texts": {}, "links": [], "line": line}
            symbols[int(m.group(1), 16)] = current
            continue
        m = re.match(r'    text (\d) "(.*)"$', line)
        if m and current:
            current["texts"][int(m.group(1))] = m.group(2)
            continue
        m = re.match(r'( *)link kind=(\d+) name="([^"]*)"', line)
        if m and current:
            current["links"].append(((len(m.group(1)) - 4) // 2, int(m.group(2)), m.group(3)))
    return symbols


LINK_KINDS = {"LinkFolder": 1, "FileLink": 2, "ModelLink": 3, "URLLink": 9}


def expected_links(links, depth=0):
    out = []
    for handler, name, payload in links:
        out.append((depth, LINK_KINDS[handler], name))
        if handler == "LinkFolder":
            out += expected_links(payload, depth + 1)
    return out


CLASSES = {1: "SectionMarker", 2: "TitleText", 3: "ArrowMarker", 4: "DetailMarker"}


def symbol_classes_from_file(path):
    """{handle: class} of every cell whose first symbol record names a type of 1 to 4, read from
    the file's X-attribute chunks with olefile (the dimension from the cell's record)."""
    import walker
    ole = walker.olefile.OleFileIO(path)
    try:
        return classes_in(walker, ole)
    finally:
        ole.close()


def classes_in(walker, ole):
    models = walker.find_child(ole, 0, "Dgn-Md")
    out = {}
    for n in walker.children(ole, models):
        storage = ole.direntries[n]
        if storage.entry_type != walker.olefile.STGTY_STORAGE:
            continue
        three_d = {}
        block = walker.find_child(ole, n, "Dgn^G")
        for c in walker.children(ole, block):
            data, _ = walker.inflate(walker.stream_bytes(ole, ole.direntries[c]), 16)
            offset = 16
            while offset + 12 <= len(data):
                size = 4 + 2 * struct.unpack_from("<I", data, offset + 8)[0]
                rec = data[offset:offset + size]
                handle = struct.unpack_from("<Q", rec, 20)[0]
                three_d[handle] = bool(rec[45] & 0x08)
                offset += size
        block = walker.find_child(ole, n, "Dgn^GA")
        for c in walker.children(ole, block):
            data, _ = walker.inflate(walker.stream_bytes(ole, ole.direntries[c]), 16)
            count = struct.unpack_from("<I", data, 0)[0]
            at = 16
            for _ in range(count):
                window, handle = struct.unpack_from("<I", data, at + 4)[0], struct.unpack_from("<Q", data, at + 16)[0]
                end = at + 24 + window
                p = at + 28
                for _ in range(struct.unpack_from("<I", data, at + 24)[0]):
                    handler, xid, size = struct.unpack_from("<III", data, p)
                    body = data[p + 16:p + 16 + (size & 0x7FFFFFFF)]
                    p += 16 + (size & 0x7FFFFFFF)
                    if handler != 0x57000000 or xid != 4:
                        continue
                    option = 1
                    if len(body) >= 4 and struct.unpack_from("<I", body, 0)[0] & 1 and len(body) >= 6:
                        option = struct.unpack_from("<H", body, 4)[0]
                    kind = option & 7
                    if kind in CLASSES:
                        out[handle] = "OdDg%s%s" % (CLASSES[kind], "3d" if three_d.get(handle) else "2d")
                    break
                at = end + 4
    return out


class Symbols(unittest.TestCase):
    def test_listing_shows_each_symbol_as_written(self):
        import detailing_gen as gen
        for design, dim in (("detailing.dgn", 0), ("detailing3d.dgn", 1)):
            r = run(INSPECT, "symbols", fixture(design))
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            listed = listed_symbols(r.stdout.decode())
            self.assertEqual(sorted(listed), sorted(s[0] for s in gen.SYMBOLS))
            for handle, kind, classes, _, texts, links in gen.SYMBOLS:
                with self.subTest(design=design, symbol=classes[dim]):
                    got = listed[handle]
                    self.assertEqual(got["class"], classes[dim])
                    self.assertEqual(got["type"], kind)
                    self.assertEqual(got["texts"], {i + 1: t for i, t in enumerate(texts)})
                    self.assertEqual(got["links"], expected_links(links))
                    if kind == 3:
                        self.assertIn(" flip=1", got["line"])
                    if gen.SIZE_FACTOR[kind] is not None:
                        self.assertIn(" size-factor=%g " % gen.SIZE_FACTOR[kind], got["line"])

    def test_classes_match_the_files_records(self):
        for design in ("detailing.dgn", "detailing3d.dgn", "detailing_hostile.dgn"):
            with self.subTest(design):
                r = run(INSPECT, "symbols", fixture(design))
                listed = {h: s["class"] for h, s in listed_symbols(r.stdout.decode()).items()}
                self.assertEqual(listed, symbol_classes_from_file(fixture(design)))

    def test_load_counts_equal_the_walker_and_records_rewrite_the_same(self):
        for design in ("detailing.dgn", "detailing3d.dgn", "detailing_hostile.dgn"):
            with self.subTest(design):
                r = run(INSPECT, "load", fixture(design))
                ours = sorted(re.findall(r"elements type=(\d+) subtype=(\d+) count=(\d+)",
                                         r.stdout.decode().split("non-model")[0]))
                w = subprocess.run(["/usr/bin/python3", os.path.join(GEN, "walker.py"), "counts", fixture(design)],
                                   capture_output=True, timeout=DEADLINE, check=True).stdout.decode()
                theirs = sorted(re.findall(r"#000000 type=(\d+) subtype=(\d+) count=(\d+)", w))
                self.assertEqual(ours, theirs)
                r = run(INSPECT, "records", fixture(design), "--rewrite")
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                verdicts = re.findall(r"rewrite (\S+)", r.stdout.decode())
                self.assertTrue(verdicts)
                self.assertEqual(set(verdicts), {"same"})

    def test_hostile_design_lists_within_bounds(self):
        r = run(INSPECT, "symbols", fixture("detailing_hostile.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        listed = listed_symbols(r.stdout.decode())
        # The cut record keeps the option word's default; types 0, 5 and 7 stay cells.
        self.assertEqual({h: s["class"] for h, s in listed.items()},
                         {0x3100: "OdDgSectionMarker2d", 0x3200: "OdDgSectionMarker2d"})
        self.assertEqual(listed[0x3200]["links"], [(0, 1, "Loop"), (1, 1, "Back")])
        self.assertIn("listed again", r.stderr.decode())

    def test_draw_shows_the_symbols(self):
        import detailing_gen as gen
        out = tempfile.mkdtemp()
        try:
            for design, dim in (("detailing.dgn", 0), ("detailing3d.dgn", 1)):
                log = os.path.join(out, design + ".gilog")
                r = run(INSPECT, "draw", "--log", log, fixture(design))
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                with open(log) as f:
                    text = f.read()
                for handle, kind, classes, _, texts, _ in gen.SYMBOLS:
                    with self.subTest(design=design, symbol=classes[dim]):
                        block = text.split("draw %s h=%X " % (classes[dim], handle))[1]
                        block = re.split(r"\n  draw ", block)[0]
                        self.assertEqual(re.findall(r'text pos=.* "(.*)"', block), texts)
                        self.assertIn("polyline", block)
                for kind in ("svg", "png", "pdf"):
                    picture = os.path.join(out, "%s.%s" % (design, kind))
                    r = run(INSPECT, "draw", "--" + kind, picture, fixture(design))
                    self.assertEqual(r.returncode, 0, r.stderr.decode())
                    self.assertGreater(os.path.getsize(picture), 1000)
                svg = os.path.join(out, design + ".svg")
                self.assertEqual(run("xmllint", "--noout", svg).returncode, 0)
            look = os.environ.get("DGN_LOOK_DIR")
            if look:
                os.makedirs(look, exist_ok=True)
                for name in os.listdir(out):
                    shutil.copy(os.path.join(out, name), look)
        finally:
            shutil.rmtree(out)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    FIXTURES = tempfile.mkdtemp()
    try:
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "detailing_gen.py"), FIXTURES], check=True,
                       timeout=DEADLINE)
        unittest.main(argv=sys.argv[:1])
    finally:
        shutil.rmtree(FIXTURES)
