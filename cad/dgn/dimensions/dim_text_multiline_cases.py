#!/usr/bin/python3
"""Where multiline dimension text puts its items, worked out from DejaVu Sans's own metrics as
fontTools reads them, for the multiline text test to compare with.

  dim_text_multiline_cases.py OUT.tsv

Lines of OUT.tsv, tab separated:
  case  NAME  JUSTIFICATION  VALUE
  item  TEXT  HEIGHT  WIDTH  OFFSET_Y  LINE_BREAK  SMALL_SCRIPT  X  Y
one item line per item of the case before it, X and Y the item's place in the text frame.

Metrics: a glyph's step is its advance x (height / cap height) x (width / height), the cap
height being the top of "H"; a text's box reaches from 0 to its pen and every glyph's ink. Small
script (1 below, 2 above) measures at 0.3 of the height and width. Lines: widths add up; a line's
height is its first item's height grown by the spread of its items' offsets; the gap between lines
is half the last line's height; the last line's bottom is at 0; lines are centred for codes 6 to 8,
set right for 9 to 14, left otherwise, on the widest line; each item stands at the middle of its
line's height.
"""

import sys

from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# name, justification, value string, items (text, height, width, offset y, line break, small script)
CASES = [
    ("centred two lines", 7, "25.4", [
        ("R*", 2.0, 1.5, 0.0, 1, 0),
        ("MAX 3 PLACES", 1.5, 1.2, 0.0, 0, 0),
    ]),
    ("right three lines", 13, "125", [
        ("DIA *", 2.5, 2.5, 0.0, 1, 0),
        ("THRU", 1.25, 1.0, 0.0, 0, 0),
        (" ALL", 1.25, 1.0, 0.5, 1, 0),
        ("H7", 2.0, 1.6, 0.0, 0, 0),
        ("2", 2.0, 1.6, 0.0, 0, 2),
    ]),
    ("centred with offsets and an empty item", 8, "7.5", [
        ("A", 2.0, 2.0, 1.0, 0, 0),
        ("", 2.0, 2.0, 9.0, 0, 0),
        ("B*", 2.0, 1.0, -0.75, 0, 0),
        ("C", 2.0, 1.0, 0.25, 1, 0),
        ("WIDE LAST LINE", 1.0, 0.8, 0.0, 0, 1),
    ]),
    ("left for code 15, the last line grown by its offsets", 15, "3", [
        ("N*", 1.0, 1.0, 0.0, 1, 0),
        ("LONGER", 1.0, 1.0, 0.0, 0, 0),
        (" LINE", 1.0, 1.0, 0.5, 0, 0),
    ]),
]


def metrics():
    font = TTFont(FONT)
    cmap = font.getBestCmap()
    hmtx = font["hmtx"].metrics
    glyf = font["glyf"]
    cap = glyf["H"].yMax
    ink = {}
    for name in set(cmap.values()):
        g = glyf[name]
        if hasattr(g, "xMin") and g.numberOfContours != 0:
            ink[name] = (g.xMin, g.xMax)
    return cmap, hmtx, ink, cap


def extent(text, height, width, m):
    """The measured box's minimum and maximum x."""
    cmap, hmtx, ink, cap = m
    if not text:
        return 0.0, 0.0
    a = height / cap * (width / height)
    pen, left, right = 0.0, 0.0, 0.0
    for ch in text:
        name = cmap[ord(ch)]
        if name in ink:
            left = min(left, pen + ink[name][0] * a)
            right = max(right, pen + ink[name][1] * a)
        pen += hmtx[name][0] * a
    return left, max(right, pen)


def layout(code, value, items, m):
    boxes = []
    for text, height, width, _, _, small in items:
        shown = text.replace("*", value, 1)
        f = 0.3 if small else 1.0
        boxes.append(extent(shown, height * f, width * f, m))
    widths = [hi - lo for lo, hi in boxes]
    empty = [abs(w) <= 1e-10 for w in widths]
    lines, line_of = [], []
    width, base, g, h = widths[0], items[0][1], 0.0, 0.0
    ref = None if empty[0] else items[0][3]
    line_of.append(0)
    for i in range(1, len(items)):
        if items[i - 1][4]:
            lines.append((width, base + g - h))
            width, base, g, h = widths[i], items[i][1], 0.0, 0.0
            ref = None if empty[i] else items[i][3]
        else:
            width += widths[i]
            if not empty[i]:
                if ref is None:
                    ref = items[i][3]
                else:
                    d = ref - items[i][3]
                    if d > g:
                        g = d
                    elif d < h:
                        h = d
        line_of.append(len(lines))
    lines.append((width, base + g - h))
    gap = lines[-1][1] / 2
    widest = max(w for w, _ in lines)
    bottom = [0.0] * len(lines)
    for j in range(len(lines) - 2, -1, -1):
        bottom[j] = bottom[j + 1] + gap + lines[j + 1][1]

    def start(w):
        if 6 <= code <= 8:
            return (widest - w) / 2
        if 9 <= code <= 14:
            return widest - w
        return 0.0

    out, current, x = [], -1, 0.0
    for i, item in enumerate(items):
        k = line_of[i]
        if k != current:
            current, x = k, start(lines[k][0])
        out.append((x - boxes[i][0], bottom[k] + (lines[k][1] - item[1]) / 2))
        x += widths[i]
    return out


def main():
    m = metrics()
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        for name, code, value, items in CASES:
            f.write(f"case\t{name}\t{code}\t{value}\n")
            for item, (x, y) in zip(items, layout(code, value, items, m)):
                text, height, width, oy, brk, small = item
                f.write(f"item\t{text}\t{height!r}\t{width!r}\t{oy!r}\t{brk}\t{small}\t{x!r}\t{y!r}\n")


if __name__ == "__main__":
    main()
