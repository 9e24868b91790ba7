#!/usr/bin/python3
"""dgn-inspect on the generated dimension style designs, as a user runs it.

  dimstyles_test.py DGN_INSPECT GENERATOR_DIR

`dimstyles` lists each style of dimstyles.dgn as the generator's STYLES wrote it: entry id, name,
description, referenced style, text style, level, text modes (B from the info linkage), unit
labels and scale, symbology, sizes and all eight symbols with their cell names. `records
--rewrite` writes every record of both designs back the same. The hostile styles (a block cut
short, a name past its linkage, a style naming itself or a missing style with an info linkage cut
short, a font number past the font table) list without a crash; the cut block is refused with
error 5 and a warning.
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
DEADLINE = 120


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=DEADLINE)


def fixture(name):
    return os.path.join(FIXTURES, name)


def listed_styles(text):
    """{name: {"head": fields, "symbols": [fields], "lines": [text]}} from a `dimstyles` listing."""
    styles, current = {}, None
    for line in text.splitlines():
        if line.startswith("dimstyle "):
            fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            current = {"head": fields, "symbols": [], "lines": []}
            styles[fields["name"].strip('"')] = current
        elif current and line.startswith("  symbol "):
            current["symbols"].append(dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line)))
        elif current:
            current["lines"].append(line)
    return styles


class DimStyles(unittest.TestCase):
    def test_listing_shows_each_style_as_written(self):
        import dimstyle_gen as gen
        r = run(INSPECT, "dimstyles", fixture("dimstyles.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        styles = listed_styles(r.stdout.decode())
        self.assertEqual(sorted(styles), sorted(s[0] for s in gen.STYLES))
        for name, description, fields, symbols, cells, units in gen.STYLES:
            with self.subTest(style=name):
                got = styles[name]
                head = got["head"]
                self.assertEqual(int(head["entry"]), fields["entry"])
                self.assertEqual(head["description"], f'"{description}"')
                self.assertEqual(int(head["parent"]), fields.get("parent", 0))
                self.assertEqual(int(head["level"]), fields.get("level", 0))
                # Text mode B comes from the style's info linkage where it has one.
                self.assertEqual(head["text_modes"], f"2,{gen.INFO.get(name, 1)}")
                body = "\n".join(got["lines"])
                self.assertIn(f"primary_scale={fields.get('primary_scale', 0) / 10000:g}", body)
                if "text_color" in fields:
                    self.assertIn(f"text=color:{fields['text_color']},weight:{fields['text_weight']},", body)
                    self.assertIn(f"dim_line=color:{fields['dim_color']},weight:{fields['dim_weight']},", body)
                    self.assertIn(f"text_height={fields['text_height']:g} text_width={fields['text_width']:g}"
                                  " in_force=11", body)
                for label, key in zip(units, ("primary_master", "primary_sub", "secondary_master",
                                              "secondary_sub")):
                    self.assertIn(f'{key}="{label}"', body)
                self.assertEqual(len(got["symbols"]), 8)
                kinds = fields.get("symbol_kinds", 0)
                for i, listed in enumerate(got["symbols"]):
                    font, char = symbols[i] if symbols else (0, 0)
                    self.assertEqual(int(listed["kind"]), (kinds >> (4 * i)) & 15, i)
                    self.assertEqual(int(listed["char"]), char, i)
                    if i < 7:
                        self.assertEqual(int(listed["font"]), font, i)
                    if i < 6:
                        self.assertEqual(listed["cell"], f'"{cells[i] if cells else ""}"', i)

    def test_every_record_written_back_the_same(self):
        for design in ("dimstyles.dgn", "dimstyles_hostile.dgn"):
            with self.subTest(design=design):
                r = run(INSPECT, "records", fixture(design), "--rewrite")
                text = r.stdout.decode()
                verdicts = re.findall(r"rewrite (.*)", text)
                self.assertGreater(len(verdicts), 5)
                self.assertEqual(set(verdicts), {"same"}, text)
                self.assertIn("class=OdDgDimStyleTableRecord", text)
                # Only the block cut short is refused, with error 5.
                self.assertEqual(len(re.findall(r"error=5", text)), 1 if "hostile" in design else 0, text)

    def test_hostile_styles_list_without_a_crash(self):
        r = run(INSPECT, "dimstyles", fixture("dimstyles_hostile.dgn"))
        # The block cut short is refused (error 5) and told in a warning; the load says so.
        self.assertEqual(r.returncode, 4, r.stderr.decode())
        self.assertIn("1 record dropped (unreadable record: Invalid input)", r.stderr.decode())
        styles = listed_styles(r.stdout.decode())
        self.assertEqual(sorted(styles), ["FarFont", "LongName", "Orphan", "Self"])
        self.assertEqual(styles["Self"]["head"]["parent"], "3")
        self.assertEqual(styles["Orphan"]["head"]["parent"], "99")
        # Its info linkage announces more than it holds: kept as stored, not taken.
        self.assertEqual(styles["Orphan"]["head"]["text_modes"], "2,1")
        self.assertIn("text=color:0,weight:0,font:100000", "\n".join(styles["FarFont"]["lines"]))
        self.assertEqual(styles["FarFont"]["symbols"][0]["font"], str(0x7FFFFFFF))
        # The name past its linkage is no name: the linkage is kept raw (rewritten the same above).
        self.assertEqual(styles["LongName"]["symbols"][0]["cell"], '""')


def main():
    global INSPECT, GEN, FIXTURES
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        FIXTURES = tmp
        subprocess.run(["/usr/bin/python3", os.path.join(GEN, "dimstyle_gen.py"), tmp], check=True,
                       timeout=DEADLINE)
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
