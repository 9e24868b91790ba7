#!/usr/bin/python3
"""Text nodes as a user meets them: dgn-inspect texts and draw on the generator's text_nodes.dgn.

  text_nodes_test.py DGN_INSPECT GENERATOR_DIR

dgn-inspect texts lists each node with its justification, line spacing and auxiliary length and
its lines in order, as the generator broke them (white space codes and end-of-line bytes); the
PDF of dgn-inspect draw holds the lines in order (pdftotext), the PNG (ImageMagick) has ink, the
SVG is well-formed (xmllint).
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

INSPECT = None
FIXTURES = None
NODES = None

NODE = re.compile(r"^node handle=0x([0-9a-f]+) class=(\S+) number=(-?\d+) font=(\d+) justification=(\d+) "
                  r"line-spacing=(\S+) .* aux-length=(\S+) components=(\d+)$")
LINE = re.compile(r'^  line (\d+): (.*)$')


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=120)


def design():
    return os.path.join(FIXTURES, "text_nodes.dgn")


def expected_lines(node):
    """The generator's texts grouped into lines: a line ends after an end of line or a break."""
    lines, line = [], []
    for text, codes, eol in node[6]:
        line.append(text)
        if eol or "n" in codes or "p" in codes:
            lines.append(line)
            line = []
    if line:
        lines.append(line)
    return lines


def listed():
    r = run(INSPECT, "texts", design())
    assert r.returncode == 0, r.stderr.decode()
    nodes, current = {}, None
    for line in r.stdout.decode().splitlines():
        m = NODE.match(line)
        if m:
            current = int(m.group(1), 16)
            nodes[current] = {"class": m.group(2), "justification": int(m.group(5)),
                              "spacing": float(m.group(6)), "aux": float(m.group(7)),
                              "components": int(m.group(8)), "lines": []}
            continue
        m = LINE.match(line)
        if m and current is not None:
            nodes[current]["lines"].append(re.findall(r'"([^"]*)"', m.group(2)))
        elif not line.startswith("  "):
            current = None
    return nodes


class TextNodes(unittest.TestCase):
    def test_texts_lists_each_node_with_its_lines_in_order(self):
        nodes = listed()
        self.assertEqual(sorted(nodes), sorted(n[0] for n in NODES))
        for node in NODES:
            with self.subTest(node=hex(node[0])):
                got = nodes[node[0]]
                self.assertEqual(got["class"], "OdDgTextNode3d" if node[1] else "OdDgTextNode2d")
                self.assertEqual(got["justification"], node[2])
                self.assertAlmostEqual(got["spacing"], node[3] / 1e4)
                self.assertAlmostEqual(got["aux"], node[4] / 1e4)
                self.assertEqual(got["components"], len(node[6]))
                self.assertEqual(got["lines"], expected_lines(node))

    def test_drawing_shows_the_lines_in_order(self):
        out = tempfile.mkdtemp(dir=FIXTURES)
        for kind in ("png", "svg", "pdf"):
            r = run(INSPECT, "draw", "--" + kind, os.path.join(out, "nodes." + kind), design())
            self.assertEqual(r.returncode, 0, (kind, r.stderr.decode()))
        text = run("pdftotext", "-layout", os.path.join(out, "nodes.pdf"), "-").stdout.decode()
        words = text.split()
        order = [t for node in NODES if not node[1] for line in expected_lines(node) for t in line]
        at = [words.index(w.split()[0]) for w in order]
        self.assertEqual(at, sorted(at), text)
        self.assertEqual(run("xmllint", "--noout", os.path.join(out, "nodes.svg")).returncode, 0)
        stats = run("convert", os.path.join(out, "nodes.png"), "-colorspace", "gray", "-format", "%[fx:maxima]",
                    "info:").stdout.decode()
        # White letters on the black page.
        self.assertGreater(float(stats), 0.5)


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    import make_v8  # noqa: E402
    NODES = make_v8.TEXT_NODES
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        make_v8.make_text_nodes(tmp, tempfile.mkdtemp(dir=tmp))
        del sys.argv[1:]
        unittest.main()
