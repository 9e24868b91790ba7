#!/usr/bin/python3
"""The generated dual-unit and multiline dimensions as a user meets them through dgn-inspect.

dims_dual.dgn drawn to PDF, where pdftotext reads every dimension's value in metres and in feet
and inches, its tolerances, limits, prefix and suffix characters and symbols in the order they
are drawn, each computed here from what the dimension measures; dims_multiline.dgn drawn to PDF,
where every text item reads in order with its "*" replaced by the measured length or angle. Both
drawn to SVG and PNG. dims_dual_hostile.dgn drawn to a log, SVG and PNG in bounded time: every
number finite, every dimension drawn or its skip told with its handle, at most one warning a
dimension. With DGN_LOOK_DIR set the pictures are kept there for a person to look at.

usage: dual_multiline_tool_test.py DGN-INSPECT GENERATOR_DIR
"""

import math
import os
import re
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import dim_tool_testing as tool

INSPECT = GEN = FOLDER = None
# A drawing of the hostile design, 10^4 text items and a line of 10^5 characters among them,
# takes well under this on a loaded machine; a walk that grows with the square of the items
# takes minutes.
HOSTILE_SECONDS = 30.0


def run(*args):
    return tool.run(INSPECT, *args)


def names(line, handle):
    """Whether a warning names the dimension of `handle` (hex digits), as "h=7900 " or as
    "h=0x7900:"."""
    return re.search(r"\bh=(0x)?%s\b" % handle, line, re.I) is not None


def strip(text):
    return text.rstrip("0").rstrip(".") if "." in text else text


def metres(value):
    """The primary value: metres at two decimals, trailing zeros dropped."""
    return strip("%.2f" % value)


def feet_inches(value):
    """The secondary value of `value` metres: whole feet, "-" and the inches left at one decimal
    (trailing zeros dropped), the inches alone below a foot (a zero master part is not shown)."""
    inches = value / 0.0254
    feet = math.floor(inches / 12 + 1e-12)
    rest = inches - 12 * feet
    # Clear of a rounding tie and of inches that round up to the next foot.
    assert abs(rest * 10 - math.floor(rest * 10) - 0.5) > 0.02 and round(rest, 1) < 12, (value, rest)
    shown = strip("%.1f" % rest)
    return shown if feet == 0 else "%d-%s" % (feet, shown)


SYMBOLS = {2: "R", 3: "\u25a1", 4: "SR", 5: "S"}  # code 1 and the "S" of 5: the diameter sign, drawn


def dual_shown(kind, measure, carries, gen):
    """What a dual text shows, in drawing order: the primary value part(s) over the secondary
    one(s) (value, then tolerance or stack; both limits for a limit text), then the symbols."""
    v = measure * 2 if kind == gen.DIAMETER else measure
    if "limit" in carries:
        upper, lower = carries["limit"]
        shown = [metres(v + upper), metres(v - lower), feet_inches(v + upper), feet_inches(v - lower)]
    else:
        primary, secondary = metres(v), feet_inches(v)
        if "alternates" in carries:
            past_m, past_ft = carries["alternates"]
            if v > past_m:
                primary = "%.0f" % v
            if v / 0.3048 > past_ft:
                secondary = "%.0f" % (v / 0.3048)
        if "pairs" in carries:
            second, third, _ = carries["pairs"]
            primary = (second[0] or "") + primary + (second[1] or "")
            secondary = (third[0] or "") + secondary + (third[1] or "")
        shown = [primary]
        if "equal" in carries:
            shown.append("\u00b1" + metres(carries["equal"]))
        if "stacked" in carries:
            upper, lower, _, _ = carries["stacked"]
            shown += ["+" + metres(upper), "-" + metres(lower)]
        shown.append(secondary)
        if "equal" in carries:
            # The tolerance in the secondary units: the stored value, not multiplied by their ratio.
            shown.append("\u00b1" + feet_inches(carries["equal"]))
        if "stacked" in carries:
            shown += ["+" + feet_inches(upper), "-" + feet_inches(lower)]
    pre, suf = carries.get("symbols", (0, 0))
    return shown + [SYMBOLS[c] for c in (pre, suf) if c in SYMBOLS]


def item_value(case, gen):
    """What a multiline case's "*" stands for: the length between its two points (two decimals,
    zeros dropped) or the angle between its legs (four decimals at most and a degree sign)."""
    _, kind, points, _, _ = case
    if kind == gen.ANGLE_SIZE:
        v, a, b = points[0], points[1], points[2]
        angle = (math.atan2(b[1] - v[1], b[0] - v[0]) - math.atan2(a[1] - v[1], a[0] - v[0])) % (2 * math.pi)
        return strip("%.4f" % math.degrees(angle)) + "\u00b0"
    return strip("%.2f" % math.hypot(points[1][0] - points[0][0], points[1][1] - points[0][1]))


POINT = r"\(([^,]+),([^,]+),[^)]*\)"


def dimension_records(log):
    """{handle: [("text", origin, direction) or ("line", (from, to), None)]} of each dimension in
    the log: its texts and its two-point polylines, in the xy plane."""
    out, current = {}, None
    for line in log.splitlines():
        rec = line.strip()
        m = re.match(r"draw OdDgDim\w+ h=([0-9A-F]+)", rec)
        if m:
            current = out.setdefault(m.group(1), [])
        elif rec == "end":
            current = None
        elif current is not None and rec.startswith("text "):
            pos = re.search(r"pos=" + POINT, rec)
            d = re.search(r"dir=" + POINT, rec)
            current.append(("text", (float(pos.group(1)), float(pos.group(2))),
                            (float(d.group(1)), float(d.group(2)))))
        elif current is not None and rec.startswith("polyline n=2 "):
            a, b = [(float(x), float(y)) for x, y in re.findall(POINT, rec)]
            current.append(("line", (a, b), None))
    return out


def divided(texts, lines, height=2.0):
    """Whether one of lines runs along the texts' direction with a text (baseline to top, `height`
    high) wholly above it and one wholly below it, across the stretch of the texts."""
    (ox, oy), (dx, dy) = texts[0]
    along = lambda p: (p[0] - ox) * dx + (p[1] - oy) * dy  # noqa: E731
    up = lambda p: (p[1] - oy) * dx - (p[0] - ox) * dy  # noqa: E731
    starts = [along(p) for p, _ in texts]
    for a, b in lines:
        if abs(up(a) - up(b)) > 1e-6 or max(along(a), along(b)) < min(starts) or min(along(a), along(b)) > max(starts):
            continue
        level = up(a)
        if any(up(p) > level + 1e-6 for p, _ in texts) and any(up(p) + height < level + 1e-6 for p, _ in texts):
            return True
    return False


def texts_of(log):
    """{handle: the number of text records} of each dimension drawn in the log."""
    return {h: counts[0] for h, counts in tool.dimensions_of(log, ("text",)).items()}


def read_in_order(test, page, expected):
    """Each string of expected found in the page (blanks removed) after the one before it."""
    at = 0
    for s in expected:
        s = "".join(s.split())
        found = page.find(s, at)
        test.assertGreaterEqual(found, 0, "%r not after %r in %r" % (s, page[max(0, at - 40):at], page[at:at + 200]))
        at = found + len(s)


class DualMultilineTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, GEN)
        import dims_dual_gen
        cls.gen = dims_dual_gen

    def design(self, name):
        return os.path.join(FOLDER, name)

    def draw_pdf(self, name):
        """The design drawn to PDF (kept for a person) and the page's text in drawing order,
        blanks removed."""
        with tempfile.TemporaryDirectory() as tmp:
            pdf = os.path.join(tmp, name + ".pdf")
            r = run("draw", "--pdf", pdf, self.design(name + ".dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            err = r.stderr.decode()
            # Every text class these dimensions ask for is there, and every segment has its text.
            self.assertNotIn("is not built yet", err)
            self.assertNotIn("no text", err)
            self.assertNotIn("skipped", err)
            tool.keep(pdf, name + ".pdf")
            return "".join(tool.pdf_text(pdf, raw=True).split())

    def test_pdf_reads_both_units_of_every_dual_dimension(self):
        page = self.draw_pdf("dims_dual")
        expected = []
        for name, kind, measure, carries in self.gen.dual_cases():
            expected += dual_shown(kind, measure, carries, self.gen)
        # The secondary units hold: 10 m is 32 ft 9.7 in, 12.5 m 41 ft 0.1 in.
        self.assertEqual(expected[:2], ["10", "32-9.7"])
        self.assertEqual(feet_inches(12.5), "41-0.1")
        read_in_order(self, page, expected)

    def test_a_line_divides_the_two_values_of_every_dual_dimension(self):
        # Whatever the layout: the unbroken dimension line, or the separator line a radius,
        # diameter or broken line draws itself, with a text wholly above and one wholly below it.
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "dims_dual.gilog")
            r = run("draw", "--log", log, self.design("dims_dual.dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                drawn = dimension_records(f.read())
        cases = self.gen.dual_cases()
        for i, (name, _, _, _) in enumerate(cases):
            with self.subTest(name):
                records = drawn.get("%X" % (self.gen.DUAL_HANDLE + i), [])
                texts = [(p, d) for kind, p, d in records if kind == "text"]
                self.assertGreaterEqual(len(texts), 2)
                self.assertTrue(divided(texts, [p for kind, p, _ in records if kind == "line"]), records)

    def test_pdf_reads_every_text_item_in_order(self):
        page = self.draw_pdf("dims_multiline")
        expected = []
        for case in self.gen.multiline_cases():
            value = item_value(case, self.gen)
            expected += [text.replace("*", value, 1) for text, _, _, _ in case[4]]
        self.assertIn("Length25", "".join(expected[0].split()))
        self.assertIn("90\u00b0", expected)
        read_in_order(self, page, expected)
        # The value only where an item asks for it: the case without a "*" shows no length.
        self.assertNotIn("see" + "note" + "22", page)

    def test_text_items_are_as_high_as_stored(self):
        # Each item as high as its linkage says (2 master units), a small-script one 0.3 of that:
        # the same master units its dimension's lines are drawn in, in metres over millimetres and
        # in feet over inches stored in millimetres (no two of whose factors are equal).
        for design in ("dims_multiline", "dims_multiline_feet"):
            with self.subTest(design):
                self.items_as_high_as_stored(design)

    def items_as_high_as_stored(self, design):
        small = {self.gen.attribute_record(subscript=True), self.gen.attribute_record(superscript=True)}
        # Along a horizontal dimension an item after a line break stands lower than the line
        # before it, the items of one line (but the small-script ones) on one baseline.
        want, lines = [], []
        for case in self.gen.multiline_cases():
            line = 0
            for text, brk, _, a in case[4]:
                want.append((text.replace("*", item_value(case, self.gen), 1), 0.6 if a in small else 2.0))
                lines.append((case[0], line) if case[1] == self.gen.SIZE_ARROW and a not in small else None)
                line += 1 if brk else 0
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, design + ".gilog")
            r = run("draw", "--log", log, self.design(design + ".dgn"))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(log) as f:
                got = [(m.group(3), float(m.group(2)), float(m.group(1)))
                       for m in re.finditer(r'^\s*text pos=\([^,]*,([^,]*),[^)]*\) .* size=(\S+) .*"(.*)"$', f.read(), re.M)]
        self.assertEqual([t for t, _, _ in got], [t.replace("\u00b0", "%%d") for t, _ in want])
        for (text, size, _), (_, height) in zip(got, want):
            self.assertAlmostEqual(size, height, 9, text)
        baseline = {}
        for (text, _, y), where in zip(got, lines):
            if where is None:
                continue
            case, line = where
            if (case, line) in baseline:
                self.assertAlmostEqual(y, baseline[case, line], 9, text)
            elif (case, line - 1) in baseline:
                self.assertLess(y, baseline[case, line - 1] - 1.0, text)
            baseline.setdefault((case, line), y)

    def test_svg_and_png(self):
        for name, least in (("dims_dual", 120), ("dims_multiline", 80)):
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root, paths = tool.draw_svg_and_png(self, INSPECT, self.design(name + ".dgn"), tmp, name)
                # Lines, terminators and separator lines as paths, every glyph of the texts placed.
                glyphs = [e for e in root.iter() if e.tag.endswith("use")]
                self.assertGreater(len(paths), 40)
                self.assertGreater(len(glyphs), least)
                self.assertIsNone(tool.NOT_FINITE.search(ET.tostring(root).decode()))

    def test_hostile_draws_finite_in_bounded_time(self):
        hostile = self.design("dims_dual_hostile.dgn")
        cases = self.gen.hostile_cases()
        handles = ["%X" % (self.gen.DUAL_HOSTILE_HANDLE + i) for i in range(len(cases))]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hostile.gilog")
            start = time.monotonic()
            r = run("draw", "--log", out, hostile)
            seconds = time.monotonic() - start
            self.assertEqual(r.returncode, 0, r.stderr)
            print("dims_dual_hostile.dgn drawn to a log in %.2f s" % seconds, file=sys.stderr)
            self.assertLess(seconds, HOSTILE_SECONDS)
            with open(out) as f:
                log = f.read()
            for kind in ("svg", "png"):
                pic = os.path.join(tmp, "hostile." + kind)
                start = time.monotonic()
                self.assertEqual(run("draw", "--" + kind, pic, hostile).returncode, 0)
                self.assertLess(time.monotonic() - start, HOSTILE_SECONDS)
                self.assertGreater(os.path.getsize(pic), 100)
                tool.keep(pic, "dims_dual_hostile." + kind)
        err = r.stderr.decode()
        self.assertIsNone(tool.NOT_FINITE.search(log), log[:2000])
        self.assertIsNone(tool.NOT_FINITE.search(err), err)
        self.assertNotIn("error code=", log)
        self.assertNotIn("is not built yet", err)
        warnings = [w for w in err.splitlines() + log.splitlines() if "dimension h=" in w]
        for w in warnings:
            self.assertTrue(any(names(w, h) for h in handles), w)
        drawn = tool.dimensions_of(log)
        for case, h in zip(cases, handles):
            with self.subTest(case[0]):
                self.assertIn(h, drawn, "never drawn")
                told = [w for w in warnings if names(w, h)]
                self.assertLessEqual(len(told), 1, told)
                # Lines, terminators and texts: a text item is one text at most.
                records, _ = drawn[h]
                self.assertLessEqual(records, 40 + len(case[5]))
        # The dual texts without a tolerance option, of no tolerance size and of secondary ratios
        # that are 0 or no number still show their values: at least the primary one.
        texts = texts_of(log)
        for case, h in zip(cases, handles):
            if not case[5]:
                with self.subTest(case[0]):
                    self.assertGreaterEqual(texts.get(h, 0), 1)
        # The 10^4 items drawn, one text each; of the items whose stored NaNs read as 0 the two of
        # no size are not drawn, the one of an infinite offset and the good one are.
        by_name = dict(zip([c[0] for c in cases], handles))
        self.assertGreaterEqual(texts.get(by_name["10^4 text items"], 0), 10000)
        self.assertEqual(texts.get(by_name["items of NaN sizes and offsets"], 0), 2)
        self.assertTrue('"kept 10"' in log and '"off"' in log, "the two items of a size not drawn")
        # Secondary units of a factor 0 or no number show the model's metres and millimetres (10 m
        # as "10-0", not as "0"), told once; items keyed past the segments are told, their
        # segment showing its own value.
        for name, shown, told_of in (("a secondary ratio that is no number", ["10", "%%p0.1", "10-0"], "secondary units"),
                                     ("a radius whose secondary ratio is 0", ["5", "5-0"], "secondary units"),
                                     ("items past the segments", ["10"], "2 text items keyed past its 1 segment")):
            with self.subTest(name):
                h = by_name[name]
                block = re.search(r"draw OdDgDim\w+ h=%s .*?\n  end\n" % h, log, re.S).group(0)
                self.assertEqual(re.findall(r'^\s*text .*"(.*)"$', block, re.M)[:len(shown)], shown)
                told = [w for w in warnings if names(w, h)]
                self.assertEqual(len(told), 1, told)
                self.assertIn(told_of, told[0])


if __name__ == "__main__":
    INSPECT, GEN = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
    import v8_designs  # noqa: E402
    with v8_designs.Designs(GEN) as folder:
        FOLDER = folder
        unittest.main(argv=[sys.argv[0]], verbosity=2)
