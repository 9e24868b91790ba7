"""What the dimension tool tests share: running a tool, keeping its pictures for a person, reading a
PDF's text back and a drawing log's dimensions.

The tests beside it import it by name, their own folder being first on a script's path:

    import dim_tool_testing as tool
"""

import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

# The records of a drawing log that put geometry on the page.
GEOMETRY = ("polyline", "polygon", "circle", "circularArc", "ellipArc", "nurbs", "text", "shell")
# A nan or an infinity standing as a word of its own.
NOT_FINITE = re.compile(r"(^|[^A-Za-z])-?(nan|inf)\b", re.I)


def run(tool, *args):
    """The tool's run with args, its output captured; a tool that hangs fails the test."""
    return subprocess.run([tool, *args], capture_output=True, timeout=120)


def keep(path, name):
    """Copies path as name into DGN_LOOK_DIR when it is set, for a person to look at."""
    look = os.environ.get("DGN_LOOK_DIR")
    if look:
        os.makedirs(look, exist_ok=True)
        shutil.copy(path, os.path.join(look, name))


def draw_svg_and_png(test, inspect, design, folder, name):
    """The design drawn by dgn-inspect to name.svg and name.png in folder, each draw told to
    succeed and the PNG to be one, both kept for a person; the SVG's root and its paths."""
    svg = os.path.join(folder, name + ".svg")
    png = os.path.join(folder, name + ".png")
    for flag, path in (("--svg", svg), ("--png", png)):
        r = run(inspect, "draw", flag, path, design)
        test.assertEqual(r.returncode, 0, r.stderr)
    with open(png, "rb") as f:
        test.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
    keep(svg, name + ".svg")
    keep(png, name + ".png")
    root = ET.parse(svg).getroot()
    return root, [e for e in root.iter() if e.tag.endswith("path")]


def make_designs(gen, folder):
    """Every design of the V8 generator in gen written into folder, for a test that draws its
    pictures and logs beside them."""
    r = subprocess.run(["/usr/bin/python3", os.path.join(gen, "make_v8.py"), folder], capture_output=True,
                       timeout=600)
    assert r.returncode == 0, r.stderr


def pdf_text(pdf, raw=False):
    """The PDF's text as pdftotext reads it; raw keeps the order the page draws it in, so that a
    turned text comes out whole instead of in pieces."""
    return subprocess.run(["pdftotext", *(["-raw"] if raw else []), pdf, "-"], capture_output=True,
                          timeout=60).stdout.decode()


def dimensions_of(log, kinds=None):
    """{handle: [records, points in them]} of each dimension drawn in the log: its geometry
    records, or the records of the given kinds."""
    kinds = GEOMETRY if kinds is None else kinds
    out = {}
    current, depth = None, 0
    for line in log.splitlines():
        rec = line.strip()
        m = re.match(r"draw OdDgDim\w+ h=([0-9A-F]+)", rec)
        if m and current is None:
            current, depth = m.group(1), 0
            out[current] = [0, 0]
        if current is None:
            continue
        if rec.startswith("draw "):
            depth += 1
        elif rec == "end":
            depth -= 1
            if depth == 0:
                current = None
        elif rec.split(" ", 1)[0] in kinds:
            out[current][0] += 1
            n = re.search(r"\bn=(\d+)", rec)
            out[current][1] += int(n.group(1)) if n else 1
    return out


def logged_strings(path):
    """The strings of a recorder log's text records, in order, the kit's codes as the page shows
    them."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*text .* "(.*)"$', line)
            if m:
                s = m.group(1).replace('\\"', '"')
                out.append(s.replace("%%p", "\u00b1").replace("%%d", "\u00b0").replace("%%c", "\u2300"))
    return out


def render_page(test, render, log, pdf):
    """The recorder log drawn by cadkit-render through its device to pdf, one view fitted to the
    text so that a person sees it; the page's text without its blanks, since pdftotext joins
    glyphs that touch into one word."""
    r = subprocess.run([render, "--device", log, pdf], capture_output=True, timeout=120)
    test.assertEqual(r.returncode, 0, r.stderr.decode())
    return "".join(pdf_text(pdf).split())


def keep_rendered(test, render, log, pdf, name):
    """With DGN_LOOK_DIR set, keeps the PDF there and a PNG of the same view beside it."""
    look = os.environ.get("DGN_LOOK_DIR")
    if look:
        os.makedirs(look, exist_ok=True)
        shutil.copy(pdf, os.path.join(look, name + ".pdf"))
        png = os.path.join(look, name + ".png")
        r = subprocess.run([render, "--device", log, png], capture_output=True, timeout=120)
        test.assertEqual(r.returncode, 0, r.stderr.decode())
