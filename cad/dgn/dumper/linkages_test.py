#!/usr/bin/python3
"""dgn-inspect linkages on the generator's linkages.dgn, as a user runs it.

  linkages_test.py DGN_INSPECT GENERATOR_DIR README

Every linkage the generator wrote must be listed with its class and the fields it was written
with; the ones kept as read byte for byte; the XML X-attributes with the text the generator put in
(the compressed one as Python's zlib inflates it), the unknown one with its bytes; the README's
example must show what the command prints.
"""

import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

INSPECT = None
GEN = None
README = None
FIXTURES = None


def linkage_lines(output, handle):
    """The linkage and X-attribute lines under the record of that handle."""
    lines, inside = [], False
    for line in output.splitlines():
        if line.startswith("  record "):
            inside = f" handle=0x{handle:x} " in line
        elif inside and line.startswith("    "):
            lines.append(line.strip())
    return lines


class Linkages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        r = subprocess.run([INSPECT, "linkages", os.path.join(FIXTURES, "linkages.dgn")], capture_output=True,
                           timeout=120)
        assert r.returncode == 0, r.stderr.decode()
        assert r.stderr == b"", r.stderr.decode()
        cls.output = r.stdout.decode()

    def test_fixed_layouts_are_decoded_as_written(self):
        import make_v8
        for i, (primary_id, cls, fields, record) in enumerate(make_v8.fixed_linkages()):
            with self.subTest(cls=cls, fields=fields):
                self.assertEqual(linkage_lines(self.output, 0x400 + i),
                                 [f"linkage id={primary_id} size={len(record)} class={cls} {fields}"])

    def test_typed_linkages_are_decoded_as_written(self):
        import make_v8
        for i, (primary_id, cls, fields, record) in enumerate(make_v8.typed_linkages()):
            with self.subTest(cls=cls, fields=fields):
                self.assertEqual(linkage_lines(self.output, 0x500 + i),
                                 [f"linkage id={primary_id} size={len(record)} class={cls} {fields}"])

    def test_raw_linkages_come_byte_for_byte(self):
        import make_v8
        expected = sorted(make_v8.raw_linkages(), key=lambda r: r[0])  # the element keeps id order
        lines = [l for l in linkage_lines(self.output, 0x480) if l.startswith("linkage ")]
        self.assertEqual(len(lines), len(expected))
        for line, (primary_id, cls, record) in zip(lines, expected):
            with self.subTest(line):
                self.assertEqual(line, f"linkage id={primary_id} size={len(record)} class={cls} raw={record[4:].hex()}")

    def test_xml_texts_and_the_unknown_handler(self):
        import make_v8
        lines = linkage_lines(self.output, 0x481)
        self.assertEqual(len(lines), len(make_v8.XML_TEXTS) + 1, lines)
        for line, (handler, xid, fmt, text) in zip(lines, make_v8.XML_TEXTS):
            with self.subTest(fmt=fmt):
                data = make_v8.xml_envelope(text, fmt)
                if fmt == 3:
                    # The oracle: Python's zlib on the generator's bytes, terminator dropped.
                    self.assertEqual(struct.unpack_from("<I", data)[0], 3)
                    text = zlib.decompress(data[8:]).decode("utf-16-le")[:-1]
                m = re.fullmatch(r'xattribute handler=0x([0-9a-f]{8}) id=(\d+) class=(\S+) text="(.*)"', line)
                self.assertIsNotNone(m, line)
                self.assertEqual((int(m.group(1), 16), int(m.group(2)), m.group(4)), (handler, xid, text))
        self.assertEqual(lines[-1], "xattribute handler=0x12345678 id=7 class=OdDgProxyXAttribute size=11 raw="
                         + b"proxy bytes".hex())

    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(README, "linkages linkages.dgn")
        self.assertEqual([l for l in self.output.splitlines() if re.search(pattern, l)], expected)

    def test_usage(self):
        r = subprocess.run([INSPECT, "linkages"], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"usage: dgn-inspect linkages FILE", r.stderr)


if __name__ == "__main__":
    INSPECT = os.path.abspath(sys.argv[1])
    GEN = os.path.abspath(sys.argv[2])
    README = os.path.abspath(sys.argv[3])
    sys.path.insert(0, GEN)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs
    with v8_designs.Designs(GEN) as folder:
        FIXTURES = folder
        unittest.main(argv=sys.argv[:1])
