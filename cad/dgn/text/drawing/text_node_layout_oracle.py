#!/usr/bin/python3
"""Where a text node's layout puts its texts, worked out from DejaVu Sans's own metrics as
fontTools reads them (ttx -t hmtx, cmap, hhea and glyf), for the layout test to compare with.

  text_node_layout_oracle.py FONT < cases.json

Each case: {"L": width, "H": height, "spacing": s, "code": justification, "origin": [x, y],
"first": indent, "second": indent, "stops": [...], "node_codes": "...", "texts": [[string,
codes, end_of_line], ...]}; codes are letters t, n, p. Prints one line per case: the texts'
origins "x,y" separated by spaces.

Metrics: a glyph's step is its advance × (H / cap height) × (L / H), the cap height being the
top of "H"; a text's box reaches its pen and every glyph's cell and ink; its line height is
H × (cap height + descent) / cap height.
"""

import json
import math
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def tables(font):
    xml = subprocess.run(["ttx", "-q", "-t", "cmap", "-t", "hmtx", "-t", "hhea", "-t", "glyf", "-o", "-", font],
                         capture_output=True, check=True).stdout
    root = ET.fromstring(xml)
    cmap = {}
    for sub in root.find("cmap"):
        if sub.tag.startswith("cmap_format") and sub.get("platformID") == "3":
            for m in sub.findall("map"):
                cmap[int(m.get("code"), 16)] = m.get("name")
    hmtx = {m.get("name"): int(m.get("width")) for m in root.find("hmtx").findall("mtx")}
    descent = -int(root.find("hhea").find("descent").get("value"))
    ink = {}
    for g in root.find("glyf").findall("TTGlyph"):
        if g.get("xMax") is not None:
            ink[g.get("name")] = (int(g.get("xMin")), int(g.get("xMax")))
    cap = int(next(g for g in root.find("glyf").findall("TTGlyph") if g.get("name") == "H").get("yMax"))
    return cmap, hmtx, ink, cap, descent


def measure(s, L, H, metrics):
    cmap, hmtx, ink, cap, descent = metrics
    a = H / cap * (L / H)
    pen, right = 0.0, 0.0
    for ch in s:
        name = cmap[ord(ch)]
        step = hmtx[name] * a
        right = max(right, pen + step)
        if name in ink:
            right = max(right, pen + ink[name][0] * a, pen + ink[name][1] * a)
        pen += step
    right = max(right, pen)
    return {"width": right, "advance": pen, "height": H, "line": H * (cap + descent) / cap}


def next_tab(x, interval, stops):
    if not stops or not x < stops[-1]:
        if abs(interval) <= 1e-10:
            return x
        return (math.trunc(x / interval) + 1) * interval
    return next(t for t in stops if t > x)


def layout(case, metrics):
    L, H, code = case["L"], case["H"], case["code"]
    stops = sorted(case["stops"])
    interval = 4 * H
    paragraph = "p" in case["node_codes"] or any("p" in c for _, c, _ in case["texts"])
    first = case["first"]
    if paragraph:
        m = min(case["first"], case["second"])
        rel, base = first - m, m
    else:
        rel, base = 0.0, first
    state = {"start": 1, "breaks": 0, "tabs": 0, "x": 0.0}
    lines, line = [], []
    empty_h, empty_lh = H, H

    def tab(p):
        t = next_tab(state["x"], interval, stops)
        line.append({"text": False, "width": t - state["x"], "advance": t - state["x"], "height": p["height"],
                     "line": p["line"]})
        state["x"] = t

    def parse(codes, own):
        codes = list(codes)
        if own is not None:
            while codes and codes[0] == "t":
                tab(own)
                codes.pop(0)
        while "n" in codes or "p" in codes:
            i = next(k for k, c in enumerate(codes) if c in "np")
            state["start"] = 1 if codes[i] == "n" else 0
            state["breaks"] += 1
            codes = codes[i + 1:]
        state["tabs"] = codes.count("t")

    parse(case["node_codes"], None)
    for s, codes, eol in case["texts"]:
        p = measure(s, L, H, metrics)
        p["text"] = True
        for _ in range(state["breaks"]):
            line.append({"text": False, "width": 0.0, "advance": 0.0, "height": empty_h, "line": empty_lh})
            lines.append(line)
            line = []
        if state["breaks"]:
            state["x"] = 0.0
        empty_lh = p["line"]
        if state["start"] == 1 and abs(rel) > 1e-10:
            line.append({"text": False, "width": rel, "advance": rel, "height": p["height"], "line": p["line"]})
            state["x"] += rel
        for _ in range(state["tabs"]):
            tab(p)
        state["start"] = 0
        line.append(p)
        state["x"] += p["advance"]
        if eol:
            lines.append(line)
            line = []
            state["start"], state["x"] = 1, 0.0
        state["breaks"] = state["tabs"] = 0
        parse(codes, p)
        if eol and state["breaks"] > 0:
            state["breaks"] -= 1
        empty_h = p["height"]
    if line:
        lines.append(line)
    widths, heights = [], []
    for i, ln in enumerate(lines):
        last = i + 1 == len(lines)
        widths.append(sum(q["width"] if j + 1 == len(ln) else q["advance"] for j, q in enumerate(ln)))
        heights.append(max([0.0] + [q["height"] if last else q["line"] for q in ln]))
    W = max(widths) if widths else 0.0
    B = sum(heights) + case["spacing"] * max(0, len(lines) - 1)

    def align(k):
        if k >= len(lines):
            return 0.0
        if code in (6, 7, 8):
            return (W - widths[k]) / 2
        if code in (12, 13, 14):
            return W - widths[k]
        return 0.0

    sx, sy = {1: (0, B / 2), 2: (0, B), 6: (W / 2, 0), 7: (W / 2, B / 2), 8: (W / 2, B), 12: (W, 0),
              13: (W, B / 2), 14: (W, B)}.get(code, (0, 0))
    ox, oy = case["origin"]
    out = []
    k, j, u, v = 0, 0, align(0), 0.0
    for s, codes, eol in case["texts"]:
        while k < len(lines):
            if j >= len(lines[k]):
                v += case["spacing"] + heights[k]
                k, j = k + 1, 0
                u = align(k)
                continue
            if lines[k][j]["text"]:
                break
            u += lines[k][j]["advance"]
            j += 1
        q, hk = lines[k][j], heights[k]
        last = k + 1 == len(lines)
        down = v + hk - (q["height"] if last else q["line"]) + q["height"] - sy
        x = ox + u + base - sx
        out.append((x, oy - down))
        if eol:
            v += case["spacing"] + heights[k]
            k, j = k + 1, 0
            u = align(k)
        else:
            j += 1
            u += q["advance"]
    return out


def main():
    metrics = tables(sys.argv[1])
    for case in json.load(sys.stdin):
        print(" ".join("%.17g,%.17g" % p for p in layout(case, metrics)))


if __name__ == "__main__":
    main()
