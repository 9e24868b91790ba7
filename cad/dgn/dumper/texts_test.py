#!/usr/bin/python3
"""dgn-inspect texts on the generator's texts.dgn, as a user runs it.

  texts_test.py DGN_INSPECT GENERATOR_DIR

Every text the generator wrote must come out with its class, font and stored form, and its string
as UTF-8 equal to what Python's codecs and iconv make of the stored bytes (CP1252, CP932 behind the
big font the command line maps, UTF-16LE behind the marker), with its enter data fields; without
the big font's code page the CP932 bytes are not taken for Japanese.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
GEN = None
FIXTURES = None

LINE = re.compile(r'^text handle=0x([0-9a-f]+) class=(\S+) font=(\d+) encoding=(\S+) bytes=(\d+) string="(.*)"$')


def inspect(*args):
    return subprocess.run([INSPECT, "texts", *args], capture_output=True, timeout=120)


def texts(output):
    found = {}
    lines = output.decode("utf-8").splitlines()
    for i, line in enumerate(lines):
        m = LINE.match(line)
        if m:
            fields = re.search(r"fields=(\S+)", lines[i + 2]).group(1)
            found[int(m.group(1), 16)] = (m.group(2), int(m.group(3)), m.group(4), int(m.group(5)), m.group(6), fields)
    return found


def iconv(data, page):
    return subprocess.run(["iconv", "-f", page, "-t", "UTF-8"], input=data, capture_output=True,
                          check=True, timeout=30).stdout.decode("utf-8")


def peer_decode(encoding, data, font):
    """The stored bytes decoded by the peers: (Python codecs, iconv)."""
    if encoding == "utf16":
        body = data[2:]
        return body.decode("utf-16-le"), iconv(body, "UTF-16LE")
    if encoding == "marked-8bit":
        return data[4:].decode("cp1252"), iconv(data[4:], "CP1252")
    page = "cp932" if font == make_v8.TEXT_FONT_CP932 else "cp1252"
    return data.decode(page), iconv(data, page.upper())


class Texts(unittest.TestCase):
    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md"), "texts texts.dgn --big-font jpfont.shx=932")
        out = inspect(os.path.join(FIXTURES, "texts.dgn"), "--big-font", "jpfont.shx=932").stdout.decode()
        self.assertEqual([l for l in out.splitlines() if re.search(pattern, l)], expected)

    def test_strings_equal_the_peers(self):
        r = inspect(os.path.join(FIXTURES, "texts.dgn"), "--big-font", "jpfont.shx=932")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        found = texts(r.stdout)
        self.assertEqual(sorted(found), sorted(make_v8.TEXTS))
        for handle, (cls, font, encoding, data, written, fields) in make_v8.TEXTS.items():
            with self.subTest(handle=hex(handle)):
                got = found[handle]
                self.assertEqual(got[:4], (cls, font, encoding, len(data)))
                codecs, by_iconv = peer_decode(encoding, data, font)
                self.assertEqual(got[4], codecs)
                self.assertEqual(got[4], by_iconv)
                self.assertEqual(got[4], written)
                self.assertEqual(got[5], ",".join("%d:%d:%d" % f for f in fields) or "none")
        strings = [t[4] for t in found.values()]
        for expected in ("Maße", "日本語テキスト", "Ω"):
            self.assertIn(expected, strings)

    def test_without_the_big_font_the_bytes_read_in_1252(self):
        r = inspect(os.path.join(FIXTURES, "texts.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        got = texts(r.stdout)[0x902][4]
        self.assertNotEqual(got, "日本語テキスト")

    def test_usage_and_a_missing_file(self):
        self.assertEqual(inspect().returncode, 1)
        self.assertEqual(inspect("x.dgn", "--big-font", "nopage").returncode, 1)
        r = inspect(os.path.join(FIXTURES, "none.dgn"))
        self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    import make_v8  # noqa: E402
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        work = tempfile.mkdtemp(dir=tmp)
        make_v8.make_texts(tmp, work)
        del sys.argv[1:]
        unittest.main()
