#!/usr/bin/python3
"""dgn-inspect levels on generated designs, as a user runs it.

  levels_test.py DGN_INSPECT GENERATOR_DIR

The colour table and every level must come out as the generator wrote them (its LEVELS table and
colour table); a level record cut short is refused without taking the others with it.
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


def inspect(path):
    return subprocess.run([INSPECT, "levels", path], capture_output=True, timeout=60)


def expected_lines(make_v8):
    lines = ['colour table name="%s" background=%d,%d,%d' % ((make_v8.COLOR_TABLE_NAME,) + make_v8.COLOR_BACKGROUND)]
    for entry, number, name, color, style, weight, priority, flags, description, true_color in make_v8.LEVELS:
        if color < 255:
            rgb = make_v8.color_table_entry(color)
        elif color == 255:
            rgb = make_v8.COLOR_BACKGROUND
        else:
            rgb = (0, 0, 0)  # an extended colour the design does not list
        line = ('level entry=%d number=%d name="%s" color=%d rgb=%d,%d,%d style=%d weight=%d priority=%d'
                ' displayed=%d frozen=%d plotted=%d'
                % ((entry, number, name, color) + tuple(rgb) + (style, weight, int(priority / 1000),
                   (flags >> 5) & 1, (flags >> 14) & 1, (flags >> 6) & 1)))
        if true_color:
            r, g, b = (int(v) & 0xFF for v in true_color.rstrip(")").split())
            line += " true_color=%d,%d,%d" % (r, g, b)
        if description:
            line += ' description="%s"' % description
        lines.append(line)
    return lines


class Levels(unittest.TestCase):
    def test_readme_example(self):
        from readme_example import readme_example
        pattern, expected = readme_example(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md"), "levels levels.dgn")
        out = inspect(os.path.join(FIXTURES, "levels.dgn")).stdout.decode()
        self.assertEqual([l for l in out.splitlines() if re.search(pattern, l)], expected)

    def test_levels_as_the_generator_wrote_them(self):
        import make_v8
        r = inspect(os.path.join(FIXTURES, "levels.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout.decode().splitlines(), expected_lines(make_v8))

    def test_a_design_without_colour_table(self):
        r = inspect(os.path.join(FIXTURES, "load.dgn"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout.decode().splitlines(), ["colour table none"])

    def test_a_level_cut_short_is_refused_alone(self):
        import make_v8
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "cut")
            make_v8.load_folder(root)
            records = make_v8.level_records(0x300)
            # The second level's block ends after 20 of its 64 bytes.
            cut = make_v8.element_record(95, 0x4000, 1, 0x302, body=b"\x01" * 20,
                                         linkages=make_v8.string_linkage(1, "Cut"))
            records[2] = cut
            make_v8.write(f"{root}/Dgn^Nm/$1", make_v8.records_chunk(
                1, [make_v8.design_file_header_record()] + records + make_v8.nonmodel_records()[1:]))
            path = os.path.join(tmp, "cut.dgn")
            make_v8.pack_folder(root, path)
            r = inspect(path)
            self.assertIn(r.returncode, (0, 4), r.stderr.decode())
            out = r.stdout.decode()
            self.assertNotIn('name="Cut"', out)
            names = [line.split('name="')[1].split('"')[0] for line in out.splitlines() if line.startswith("level ")]
            self.assertEqual(names, [level[2] for level in make_v8.LEVELS if level[2] != "Walls"])


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, GEN)
    with tempfile.TemporaryDirectory() as tmp:
        import make_v8
        FIXTURES = os.path.join(tmp, "out")
        os.makedirs(FIXTURES)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        make_v8.make_levels(FIXTURES, work)
        make_v8.make_load(FIXTURES, work)
        unittest.main(argv=sys.argv[:1], verbosity=2)
