#!/usr/bin/env python3
"""Writes a one-page PDF with text, vector paths, a clip and an RGB image.

The page is what Svgpolish meets after pdftocairo: glyph symbols, paths, clip paths and an
inline PNG. --rows makes the page as busy as wanted (the benchmark uses a large value).

usage: make_test_pdf.py OUT.pdf [--rows N] [--image-size N]
"""
import argparse
import math
import zlib


def content_stream(rows):
    ops = []
    # Background shapes and curves.
    for i in range(12):
        r, g, b = (i * 37 % 255) / 255, (i * 91 % 255) / 255, (i * 53 % 255) / 255
        ops.append(f"{r:.3f} {g:.3f} {b:.3f} rg {40 + i * 45} 700 36 50 re f")
    ops.append("0.2 0.2 0.6 RG 1.5 w 50 640 m 150 700 250 580 350 640 c 450 700 550 600 560 650 c S")
    # A clipped star.
    ops.append("q 300 450 m 320 500 l 340 450 l 290 480 l 350 480 l h W n")
    ops.append("0.9 0.4 0.1 rg 280 440 80 70 re f Q")
    # The image, scaled onto the page.
    ops.append("q 180 0 0 130 400 420 cm /Im1 Do Q")
    # Text: rows of words in two fonts.
    words = ("The quick brown fox jumps over the lazy dog 0123456789 "
             "Pack my box with five dozen liquor jugs").split()
    y = 600
    size = 9 if rows <= 30 else 4
    step = size + 1.5
    page = 0
    for row in range(rows):
        if y < 40:
            y = 600
            page += 1
        text = " ".join(words[(row + k) % len(words)] for k in range(12))
        font = "/F1" if row % 2 == 0 else "/F2"
        x = 40 + (page % 3) * 3.3
        ops.append(f"BT {font} {size} Tf {x:.2f} {y:.2f} Td ({text}) Tj ET")
        # A thin rule under every fifth row.
        if row % 5 == 0:
            ops.append(f"0.5 w 0 0 0 RG {x:.2f} {y - 2:.2f} m {x + 300:.2f} {y - 2:.2f} l S")
        y -= step
    return "\n".join(ops).encode("ascii")


def image_data(n):
    rows = []
    for y in range(n):
        row = bytearray()
        for x in range(n):
            row += bytes((
                int(127 + 127 * math.sin(x / 9.0)) & 255,
                int(127 + 127 * math.cos(y / 7.0)) & 255,
                (x * y) & 255,
            ))
        rows.append(bytes(row))
    return zlib.compress(b"".join(rows), 9)


def write_pdf(path, rows, image_size):
    content = content_stream(rows)
    img = image_data(image_size)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im1 7 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (image_size, image_size, len(img))
        + img + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--rows", type=int, default=20)
    ap.add_argument("--image-size", type=int, default=96)
    a = ap.parse_args()
    write_pdf(a.out, a.rows, a.image_size)


if __name__ == "__main__":
    main()
