#!/usr/bin/python3
"""dgn-inspect on the link generator's designs, as a user runs it.

  links_tool_test.py DGN_INSPECT GENERATOR_DIR

`linkages` must list each line's link tree as links_gen.py wrote it (every node at its depth, with
its kind, name and targets, the type numbers derived from the type words); `records --rewrite`
must write every record back byte for byte; the hostile design must list within the time limit,
its cycles attached once, its deep chain cut with a warning, its oversized text left out with a
warning, and its short moniker read as no file.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
lg = None
OUT = None


def run(*args):
    return subprocess.run([INSPECT, *args], capture_output=True, timeout=120, text=True, encoding="utf-8")


def q(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# The type numbers of the type words, as a reader derives them.
WORDS = {3: {"Design": 1, "Sheet": 2}, 4: {"Refernce": 1, "View": 2}, 8: {"Bookmark": 1, "Heading": 2}}
LIST_WORDS = {"Bookmark": 1, "Heading": 2}


def expected(links, depth=0):
    """(depth, kind, fragments the node's line must hold) for a tree, depth first."""
    for kind, name, fields in links:
        frags = ["name=" + q(name)]
        if kind == 1:
            frags.append("children=%d" % len(fields))
        else:
            if 2 <= kind <= 8:
                frags += ["file=" + q(fields.get("file", "")), "path=" + q(fields.get("path", ""))]
            if kind in WORDS:
                word = fields.get("type", "")
                frags.append("type=%d text=%s" % (WORDS[kind].get(word, 0), q(word)))
            if kind == 9:
                frags.append("url=" + q(fields.get("url", "")))
            if kind == 0:
                frags += ["handler=" + q(fields["handler"]), "data=" + q(fields["data"])]
            for n, t, s in fields.get("regions", []):
                frags.append("[region=%s type=%d text=%s seq=%d]" % (q(n), LIST_WORDS.get(t, 0), q(t), s))
            for st, n, t, s in fields.get("headings", []):
                frags.append("[heading=%s type=%d text=%s seq=%d style=%d]" % (q(n), LIST_WORDS.get(t, 0), q(t), s, st))
            frags.append(" valid" if fields.get("valid", True) else " invalid")
        yield depth, kind, frags
        if kind == 1:
            yield from expected(fields, depth + 1)


def blocks(listing):
    """Per record handle, its listed link lines (the "links" line first)."""
    out, handle = {}, None
    for line in listing.splitlines():
        m = re.match(r"  record \d+ handle=0x([0-9a-f]+) ", line)
        if m:
            handle = int(m.group(1), 16)
            continue
        if handle is not None and re.match(r"    (links |  +kind=)", line):
            out.setdefault(handle, []).append(line)
    return out


class Links(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.design = os.path.join(OUT, "links", "links.dgn")
        cls.hostile = os.path.join(OUT, "links", "hostile_links.dgn")

    def test_lists_each_tree_as_written(self):
        r = run("linkages", self.design)
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = blocks(r.stdout)
        self.assertNotIn(lg.PLAIN, listed, "a line without links lists none")
        for handle, root, links, _ in lg.TREES:
            lines = listed.get(handle, [])
            self.assertTrue(lines, "no links listed for %X" % handle)
            self.assertEqual(lines[0], "    links root=%s top=%d" % (q(root), len(links)))
            rows = list(expected(links))
            self.assertEqual(len(lines) - 1, len(rows), "\n".join(lines))
            for line, (depth, kind, frags) in zip(lines[1:], rows):
                self.assertTrue(line.startswith(" " * (2 * (3 + depth)) + "kind=%d " % kind), line)
                for f in frags:
                    self.assertIn(f, line)
        self.assertEqual(r.stderr, "", "the designed trees read without warnings")

    def test_records_rewrite_byte_for_byte(self):
        for design in (self.design, self.hostile):
            r = run("records", design, "--rewrite")
            self.assertEqual(r.returncode, 0, r.stderr)
            verdicts = [line.strip() for line in r.stdout.splitlines() if line.strip().startswith("rewrite")]
            self.assertTrue(verdicts)
            self.assertEqual(set(verdicts), {"rewrite same"}, design)

    def test_hostile_trees_list_bounded(self):
        r = run("linkages", self.hostile)
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = blocks(r.stdout)
        shape = [l.strip().split(" name=")[1].split(" ")[0] for l in listed[0xD01][1:]]
        self.assertEqual(shape, ['"a"', '"b"', '"u"'], "the cycle back to a and the root is left out")
        chain = listed[0xD02]
        self.assertEqual(sum(1 for l in chain if "LinkFolder" in l), 257, "the root's children to 256 below")
        self.assertIn('children=0', chain[-1])
        self.assertIn("nested more than 256 deep", r.stderr)
        short = listed[0xD03]
        self.assertIn('kind=2 FileLink name="m" file="" path="" invalid', short[1])
        self.assertIn('region="" type=0 text="Reference"', short[2])
        self.assertEqual(listed[0xD04][0], "    links root=\"\" top=1")
        self.assertIn('name="kept"', listed[0xD04][1])
        self.assertIn("is too long; it is left out", r.stderr)
        self.assertNotIn(0xD05, listed)
        self.assertEqual([l.strip()[:36] for l in listed[0xD06][1:]],
                         ['kind=1 LinkFolder name="n2" children', 'kind=1 LinkFolder name="n3" children',
                          'kind=1 LinkFolder name="n4" children'])


if __name__ == "__main__":
    INSPECT = sys.argv[1]
    sys.path.insert(0, sys.argv[2])
    import links_gen as lg  # noqa: E402
    with tempfile.TemporaryDirectory() as tmp:
        OUT = tmp
        subprocess.run([sys.executable, os.path.join(sys.argv[2], "links_gen.py"), tmp], check=True)
        unittest.main(argv=sys.argv[:1])
